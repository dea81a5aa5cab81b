# SPDX-License-Identifier: MIT
# quorbel-batch's readers, relative to this folder. The portable ones use neither threads nor
# POSIX I/O, so that a WebAssembly build can compile them too; the threaded ones need both.
set(QUORBEL_BATCH_PORTABLE_SOURCES answers.cpp csv_annotator.cpp line_answerer.cpp
  output_buffer.cpp)
set(QUORBEL_BATCH_THREADED_SOURCES parallel_csv.cpp parallel_lines.cpp thread_policy.cpp
  work_queue.cpp)
# The input layer in front of the readers (iconv, and threads for the threaded readers) and the
# quoting of names in messages.
set(QUORBEL_BATCH_INPUT_SOURCES decoding_threads.cpp input_decoder.cpp quoting.cpp utf8_check.cpp)
