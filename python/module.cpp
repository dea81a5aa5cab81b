// SPDX-License-Identifier: MIT
// The native half of the Python package: scores, one label, and the labels of many names in one
// C++ loop. quorbel/__init__.py wraps these in plain Python functions, which Dask can pickle.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "quorbel/fold.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/utf8.hpp"

namespace py = pybind11;

namespace {

// Only a name's last decisiveBytes bytes decide, and every code point gives at least one byte,
// so a non-ASCII str is encoded only that many code points back, on the stack, instead of
// asking CPython for a UTF-8 copy that it would keep in every str object. With
// surrogateescape's surrogates, encoding goes back byte by byte instead. Folded, the last
// foldDecisiveBytes bytes before the white space at the end decide, and are encoded back
// byte by byte from where that white space begins.
constexpr std::size_t tailCodePoints = quorbel::decisiveBytes;
constexpr std::size_t tailBytes = quorbel::decisiveBytes;
constexpr std::size_t foldedTailBytes = quorbel::foldDecisiveBytes;

struct NameBytes {
  // Room for the last code point to overshoot by three bytes.
  std::array<char, std::max(4 * tailCodePoints + 4, foldedTailBytes + 3)> buffer;
  std::string_view bytes;
};

// surrogateescape's range: U+DC80..U+DCFF stands for the byte 0x80..0xFF.
constexpr bool isEscape(Py_UCS4 c) { return c >= 0xDC80 && c <= 0xDCFF; }

template <typename Char>
bool holdsSurrogate(const Char* text, Py_ssize_t length) {
  if constexpr (sizeof(Char) == 1) {
    return false;
  } else {
    bool found = false;  // no early exit, so that the loop vectorises
    for (Py_ssize_t at = 0; at < length; ++at) found |= Py_UCS4{text[at]} - 0xD800U < 0x800U;
    return found;
  }
}

// A surrogate outside surrogateescape's range stands for no bytes. Lets the codec say so, with
// the message and position that users know from str.encode.
bool raiseUnencodable(PyObject* str) {
  PyObject* bytes = PyUnicode_AsEncodedString(str, "utf-8", "surrogateescape");
  Py_XDECREF(bytes);
  if (bytes != nullptr) PyErr_SetString(PyExc_UnicodeEncodeError, "unencodable surrogate");
  return false;
}

// The UTF-8 of the text's last tailCodePoints code points, none of them a surrogate. Stores
// four bytes for every code point and moves on by its length, which spares the branches on the
// mix of lengths.
template <typename Char>
std::string_view encodeLast(const Char* text, Py_ssize_t length, NameBytes& name) {
  char* const begin = name.buffer.data();
  char* out = begin;
  const Py_ssize_t first = std::max(Py_ssize_t{0}, length - Py_ssize_t{tailCodePoints});
  for (Py_ssize_t at = first; at < length; ++at) out += quorbel::utf8::EncodeAt(text[at], out);
  return {begin, static_cast<std::size_t>(out - begin)};
}

// The UTF-8 of the end of the text's first `length` code points, at least `least` bytes of it
// (or all), written backwards into the buffer, a byte at a time (most of it is ASCII white
// space, or characters of one length). Every surrogate in the text is one of surrogateescape's.
template <typename Char>
std::string_view encodeTail(const Char* text, Py_ssize_t length, std::size_t least,
                            NameBytes& name) {
  using quorbel::utf8::continuationMark;
  using quorbel::utf8::leadMarks;
  char* const end = name.buffer.data() + name.buffer.size();
  char* out = end;
  const auto put = [&out](Py_UCS4 byte) { *--out = static_cast<char>(byte); };
  for (Py_ssize_t at = length; at > 0 && end - out < static_cast<std::ptrdiff_t>(least);) {
    const Py_UCS4 c = text[--at];
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(continuationMark | (c & 0x3F));
      put(leadMarks[2] | (c >> 6));
    } else if (isEscape(c)) {
      put(c - 0xDC00);
    } else if (c < 0x10000) {
      put(continuationMark | (c & 0x3F));
      put(continuationMark | ((c >> 6) & 0x3F));
      put(leadMarks[3] | (c >> 12));
    } else {
      put(continuationMark | (c & 0x3F));
      put(continuationMark | ((c >> 6) & 0x3F));
      put(continuationMark | ((c >> 12) & 0x3F));
      put(leadMarks[4] | (c >> 18));
    }
  }
  return {out, static_cast<std::size_t>(end - out)};
}

// The UTF-8 of one code point (an escape's byte for an escape) at `out`; its length.
std::size_t putUtf8(Py_UCS4 c, char* out) {
  NameBytes one;
  const std::string_view bytes = encodeTail(&c, 1, 1, one);
  std::memcpy(out, bytes.data(), bytes.size());
  return bytes.size();
}

// How many code points are left of the text when the white space at its end is trimmed, as
// the library trims it from the UTF-8 that the text stands for. The code points are encoded
// and trimmed a window at a time, so that a long run of spaces is neither copied nor encoded
// at once. A window may misread its first three bytes, when they continue a character of
// escaped bytes begun before it: a window whose white space reaches them is read again from
// further back.
template <typename Char>
Py_ssize_t trimmedLength(const Char* text, Py_ssize_t length) {
  constexpr Py_ssize_t window = 16;
  if (length > 0 && !isEscape(text[length - 1])) {  // a character of its own: the usual end
    std::array<char, 4> last{};
    const std::size_t size = putUtf8(text[length - 1], last.data());
    if (quorbel::TrimName({last.data(), size}).size() == size) return length;
  }
  Py_ssize_t end = length;
  while (end > 0) {
    const Py_ssize_t begin = std::max(Py_ssize_t{0}, end - window);
    std::array<char, 4 * window> bytes{};
    std::array<std::size_t, window + 1> starts{};
    std::size_t size = 0;
    for (Py_ssize_t at = begin; at < end; ++at) {
      starts[static_cast<std::size_t>(at - begin)] = size;
      size += putUtf8(text[at], bytes.data() + size);
    }
    const std::string_view encoded(bytes.data(), size);
    const std::string_view kept = quorbel::TrimName(encoded);
    const std::size_t keptEnd =
        kept.empty() ? 0 : static_cast<std::size_t>(kept.data() + kept.size() - encoded.data());
    if (keptEnd == size) return end;  // the window holds all, or more than four bytes
    std::size_t first = 0;            // where the white space begins, always at a code point
    while (starts[first] < keptEnd) ++first;
    end = begin + static_cast<Py_ssize_t>(first);
    if (begin == 0 || keptEnd >= 4) return end;  // the character before it was read whole
  }
  return 0;
}

template <typename Char>
bool nonAsciiBytes(PyObject* str, const Char* text, Py_ssize_t length, bool fold, NameBytes& name) {
  if (holdsSurrogate(text, length)) {
    for (Py_ssize_t at = 0; at < length; ++at) {
      const Py_UCS4 c = text[at];
      if (c - 0xD800U < 0x800U && !isEscape(c)) return raiseUnencodable(str);
    }
  } else if (!fold) {
    name.bytes = encodeLast(text, length, name);
    return true;
  }
  name.bytes = fold ? encodeTail(text, trimmedLength(text, length), foldedTailBytes, name)
                    : encodeTail(text, length, tailBytes, name);
  return true;
}

// The bytes that a str stands for (folded: enough of them for ScoreFoldedName), or false with
// a Python error set.
bool strBytes(PyObject* str, bool fold, NameBytes& name) {
  if (PyUnicode_READY(str) != 0) return false;
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  const void* data = PyUnicode_DATA(str);
  if (PyUnicode_IS_ASCII(str)) {
    name.bytes = {static_cast<const char*>(data), static_cast<std::size_t>(length)};
    return true;
  }
  switch (PyUnicode_KIND(str)) {
    case PyUnicode_1BYTE_KIND:
      return nonAsciiBytes(str, static_cast<const Py_UCS1*>(data), length, fold, name);
    case PyUnicode_2BYTE_KIND:
      return nonAsciiBytes(str, static_cast<const Py_UCS2*>(data), length, fold, name);
    default:
      return nonAsciiBytes(str, static_cast<const Py_UCS4*>(data), length, fold, name);
  }
}

enum class Kind { name, wrongType, failed };

// None, NaN (float and its subclasses, such as numpy.float64) and pandas.NA (passed in by the
// caller, since only it knows whether pandas is loaded).
bool isMissing(PyObject* item, PyObject* na) {
  if (item == Py_None || item == na) return true;
  return PyFloat_Check(item) && std::isnan(PyFloat_AS_DOUBLE(item));
}

Kind nameOf(PyObject* item, bool fold, NameBytes& name) {
  if (PyUnicode_Check(item)) return strBytes(item, fold, name) ? Kind::name : Kind::failed;
  if (PyBytes_Check(item)) {
    name.bytes = {PyBytes_AS_STRING(item), static_cast<std::size_t>(PyBytes_GET_SIZE(item))};
    return Kind::name;
  }
  return Kind::wrongType;
}

quorbel::Scores scoresOf(std::string_view name, bool fold) {
  return fold ? quorbel::ScoreFoldedName(name) : quorbel::ScoreName(name);
}

// fold=, as CPython's own flags take it: any object, by its truth.
bool foldArgument(PyObject* fold) {
  const int truth = PyObject_IsTrue(fold);
  if (truth < 0) throw py::error_already_set();
  return truth != 0;
}

[[noreturn]] void throwWrongType(PyObject* item) {
  PyErr_Format(PyExc_TypeError, "a name must be str or bytes, not %.200s", Py_TYPE(item)->tp_name);
  throw py::error_already_set();
}

std::string_view nameArgument(PyObject* item, bool fold, NameBytes& name) {
  switch (nameOf(item, fold, name)) {
    case Kind::name:
      return name.bytes;
    case Kind::failed:
      throw py::error_already_set();
    default:
      throwWrongType(item);
  }
}

// The pieces of a "-g"-style list, as views into its UTF-8 (which `keep` holds when the str
// has none of its own, as with lone surrogates, which then come back as they went in).
quorbel::Labels splitLabels(py::handle list, py::object& keep) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(list.ptr(), &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    keep = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(list.ptr(), "utf-8", "surrogateescape"));
    if (!keep) throw py::error_already_set();
    utf8 = PyBytes_AS_STRING(keep.ptr());
    size = PyBytes_GET_SIZE(keep.ptr());
  }
  quorbel::Labels pieces = quorbel::defaultLabels;
  quorbel::SetLabels(pieces, {utf8, static_cast<std::size_t>(size)});
  return pieces;
}

py::object labelObject(std::string_view piece) {
  auto label = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(piece.data(), static_cast<Py_ssize_t>(piece.size()), "surrogateescape"));
  if (!label) throw py::error_already_set();
  return label;
}

// The three labels as Python str objects, from a "-g"-style list or a sequence of up to three.
class LabelSet {
 public:
  explicit LabelSet(py::handle given) {
    if (PyUnicode_Check(given.ptr())) {
      split(given);
    } else if (PyBytes_Check(given.ptr()) || PySequence_Check(given.ptr()) == 0) {
      throw py::type_error(std::string("labels must be a str or a sequence of str, not ") +
                           Py_TYPE(given.ptr())->tp_name);
    } else {
      take(py::reinterpret_borrow<py::sequence>(given));
    }
  }

  // A new reference to the label that the scores choose.
  [[nodiscard]] PyObject* of(quorbel::Scores scores) const {
    PyObject* label = quorbel::LabelFor(labels_, scores).ptr();
    Py_INCREF(label);
    return label;
  }

 private:
  void split(py::handle list) {
    py::object keep;
    const quorbel::Labels pieces = splitLabels(list, keep);
    for (std::size_t i = 0; i < pieces.size(); ++i) labels_[i] = labelObject(pieces[i]);
  }

  void take(const py::sequence& given) {
    const std::size_t count = given.size();
    if (count > labels_.size()) {
      throw py::value_error("labels takes at most three labels, got " + std::to_string(count));
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      if (i >= count) {
        labels_[i] = py::str(quorbel::defaultLabels[i].data(), quorbel::defaultLabels[i].size());
        continue;
      }
      py::object label = given[i];
      if (!PyUnicode_Check(label.ptr())) {
        throw py::type_error("label " + std::to_string(i) + " must be str, not " +
                             Py_TYPE(label.ptr())->tp_name);
      }
      labels_[i] = label;
    }
  }

  std::array<py::object, 3> labels_;
};

// scores and label are called once a name from Python loops, where pybind11's argument
// dispatch would cost more than the scoring, so they take their arguments as CPython passes
// them (METH_FASTCALL) and turn C++ exceptions into Python ones themselves.
template <typename Body>
PyObject* callFromPython(Body body) noexcept {
  try {
    return body();
  } catch (py::error_already_set& error) {
    error.restore();
  } catch (const py::builtin_exception& error) {
    error.set_error();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
  return nullptr;
}

bool takes(const char* function, Py_ssize_t count, Py_ssize_t expected) {
  if (count == expected) return true;
  PyErr_Format(PyExc_TypeError, "%s() takes %zd arguments (%zd given)", function, expected, count);
  return false;
}

PyObject* scores(PyObject* /*module*/, PyObject* const* args, Py_ssize_t count) {
  if (!takes("scores", count, 2)) return nullptr;
  const int fold = PyObject_IsTrue(args[1]);  // fold=, as CPython's own flags take it
  if (fold < 0) return nullptr;
  return callFromPython([args, fold = fold != 0] {
    NameBytes name;
    const quorbel::Scores scores = scoresOf(nameArgument(args[0], fold, name), fold);
    return Py_BuildValue("(ii)", scores.oestrogen, scores.testosteron);
  });
}

PyObject* label(PyObject* /*module*/, PyObject* const* args, Py_ssize_t count) {
  if (!takes("label", count, 3)) return nullptr;
  const int fold = PyObject_IsTrue(args[2]);
  if (fold < 0) return nullptr;
  return callFromPython([args, fold = fold != 0] {
    NameBytes name;
    const quorbel::Scores scores = scoresOf(nameArgument(args[0], fold, name), fold);
    if (PyUnicode_Check(args[1])) {  // only the label needed
      py::object keep;
      return labelObject(quorbel::LabelFor(splitLabels(args[1], keep), scores)).release().ptr();
    }
    return LabelSet(args[1]).of(scores);
  });
}

// Function pointers of METH_FASTCALL's signature, stored as PyMethodDef's generic one.
template <PyObject* (*function)(PyObject*, PyObject* const*, Py_ssize_t)>
PyCFunction fastCall() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Names the position in an error raised for the item there (as a note on the exception).
[[noreturn]] void throwAt(Py_ssize_t position) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject* noted = PyObject_CallMethod(value, "add_note", "s",
                                        ("at position " + std::to_string(position)).c_str());
  Py_XDECREF(noted);
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  throw py::error_already_set();
}

// How many names are labelled between two looks for signals (Ctrl-C): often enough to stop
// within a millisecond, and seldom enough to cost nothing.
constexpr Py_ssize_t namesBetweenSignals = 4096;

// Labels count names into store(position, new reference); missing values give None. A signal
// handler that raises (KeyboardInterrupt) stops it, and the caller drops what was stored.
template <typename Store>
void labelAll(PyObject* const* item, Py_ssize_t count, const LabelSet& set, PyObject* na, bool fold,
              Store store) {
  NameBytes name;
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (i % namesBetweenSignals == namesBetweenSignals - 1 && PyErr_CheckSignals() != 0) {
      throw py::error_already_set();
    }
    switch (nameOf(item[i], fold, name)) {
      case Kind::name:
        store(i, set.of(scoresOf(name.bytes, fold)));
        break;
      case Kind::failed:
        throwAt(i);
      case Kind::wrongType:
        if (isMissing(item[i], na)) {
          Py_INCREF(Py_None);
          store(i, Py_None);
          break;
        }
        PyErr_Format(PyExc_TypeError, "a name must be str or bytes, not %.200s (at position %zd)",
                     Py_TYPE(item[i])->tp_name, i);
        throw py::error_already_set();
    }
  }
}

// The labels of all names, in a new list.
py::list labels(py::handle names, py::handle given, py::handle na, py::handle fold) {
  const bool folded = foldArgument(fold.ptr());
  const LabelSet set(given);
  const auto items =
      py::reinterpret_steal<py::object>(PySequence_Fast(names.ptr(), "names must be iterable"));
  if (!items) throw py::error_already_set();
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.ptr());
  py::list result(count);
  PyObject* const out = result.ptr();
  labelAll(PySequence_Fast_ITEMS(items.ptr()), count, set, na.ptr(), folded,
           [out](Py_ssize_t i, PyObject* label) { PyList_SET_ITEM(out, i, label); });
  return result;
}

// A contiguous buffer of Python objects (a NumPy object array), held for the view's lifetime.
class ObjectBuffer {
 public:
  ObjectBuffer(py::handle array, int flags) {
    if (PyObject_GetBuffer(array.ptr(), &view_, flags | PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
      throw py::error_already_set();
    }
    if (std::string_view(view_.format) != "O" || view_.itemsize != sizeof(PyObject*)) {
      PyBuffer_Release(&view_);
      throw py::type_error("expected an array of Python objects");
    }
  }
  ObjectBuffer(const ObjectBuffer&) = delete;
  ObjectBuffer& operator=(const ObjectBuffer&) = delete;
  ~ObjectBuffer() { PyBuffer_Release(&view_); }

  [[nodiscard]] PyObject** items() const { return static_cast<PyObject**>(view_.buf); }
  [[nodiscard]] Py_ssize_t size() const { return view_.len / view_.itemsize; }

 private:
  Py_buffer view_{};
};

// The labels of the names in one object array, into another of the same size (as NumPy
// makes it, full of None): no list in between, for pandas and NumPy columns.
void labelsInto(py::handle names, py::handle out, py::handle given, py::handle na,
                py::handle fold) {
  const bool folded = foldArgument(fold.ptr());
  const LabelSet set(given);
  const ObjectBuffer from(names, PyBUF_SIMPLE);
  const ObjectBuffer into(out, PyBUF_WRITABLE);
  if (from.size() != into.size()) throw py::value_error("the arrays differ in size");
  PyObject** const slot = into.items();
  labelAll(from.items(), from.size(), set, na.ptr(), folded, [slot](Py_ssize_t i, PyObject* label) {
    PyObject* old = slot[i];
    slot[i] = label;
    Py_XDECREF(old);
  });
}

}  // namespace

PYBIND11_MODULE(_quorbel, module) {
  module.doc() = "Native part of quorbel; use the functions of the quorbel package.";
  module.attr("__version__") = QUORBEL_VERSION;
  // CPython keeps pointers to the table for the functions' lifetime, and writes nothing to it.
  static std::array<PyMethodDef, 3> perName = {{
      {"scores", fastCall<scores>(), METH_FASTCALL, "scores(name, fold, /)\n--\n\n(female, male)"},
      {"label", fastCall<label>(), METH_FASTCALL, "label(name, labels, fold, /)\n--\n\nthe label"},
      {nullptr, nullptr, 0, nullptr},
  }};
  if (PyModule_AddFunctions(module.ptr(), perName.data()) != 0) throw py::error_already_set();
  module.def("labels", &labels, py::arg("names"), py::arg("labels"), py::arg("na"),
             py::arg("fold"));
  module.def("labels_into", &labelsInto, py::arg("names"), py::arg("out"), py::arg("labels"),
             py::arg("na"), py::arg("fold"));
}
