# SPDX-License-Identifier: MIT
# The reader library's sources by layer, relative to this folder, for its targets
# (reader/CMakeLists.txt) and for the WebAssembly module, which compiles the portable layer
# itself (web/CMakeLists.txt).
# Portable: neither threads, POSIX I/O nor iconv.
set(QUORBEL_READER_PORTABLE_SOURCES portable/answers.cpp portable/column_choice.cpp
  portable/csv_annotator.cpp portable/csv_head.cpp portable/diagnostic.cpp portable/encoding_detection.cpp
  portable/file_format.cpp portable/input_decoder.cpp portable/line_answerer.cpp
  portable/output_buffer.cpp portable/quoting.cpp portable/utf8_check.cpp
  portable/xml_stream.cpp portable/workbook.cpp portable/workbook_xlsx.cpp
  portable/workbook_ods.cpp portable/workbook_ole.cpp)
set(QUORBEL_READER_PORTABLE_INCLUDE portable/include)
# Threaded: the readers of a large file on several threads, and its decoding beside them.
set(QUORBEL_READER_THREADED_SOURCES threaded/decoding_threads.cpp threaded/parallel_csv.cpp
  threaded/parallel_lines.cpp threaded/thread_policy.cpp threaded/work_queue.cpp
  threaded/parallel_detection.cpp)
# Iconv: an encoding named as iconv knows it, its table, and conversion of any other.
set(QUORBEL_READER_ICONV_SOURCES iconv/iconv_encoding.cpp)
