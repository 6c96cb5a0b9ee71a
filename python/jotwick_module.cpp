// The jotwick Python module: jotwick::Log and the edit distance for Python hosts.
#include "log/log.h"
#include "support/ceditdistance.h"
#include "support/clist.h"
#include "support/cstring.h"
#include "support/error.h"
#include "support/text.h"

#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Values at least this large are copied with the GIL released.
constexpr std::size_t kLargeValue = std::size_t{64} << 10;

// jotwick.Error and jotwick.Distance, made once when the module loads and kept for the process.
PyObject* g_errorType = nullptr;
PyObject* g_distanceType = nullptr;

constexpr const char* kErrorSource = R"(
class Error(Exception):
    """A failure of the log: the number, source and description of the error.

    number is the error number (TrapError is -2147220504, 0x800403E8; a
    runtime error such as 13 "Type mismatch" otherwise), source names who
    raised it ("TRAP", "Jotwick"), description says what went wrong, as the
    log's message box would have shown it.
    """

    def __init__(self, number, source, description):
        super().__init__(number, source, description)
        self.number = number
        self.source = source
        self.description = description

    def __str__(self):
        return self.description
)";

constexpr const char* kDistanceSource = R"(
import collections
Distance = collections.namedtuple("Distance", "edits modified inserted deleted operations")
Distance.__doc__ = """The edits that turn one sequence into another.

edits is the sum of the other three counts; operations holds one letter a
position ("." kept, "M" modified, "I" inserted, "D" deleted), or is None for
two equal texts compared by words, where nothing is calculated.
"""
)";

// A Python text as UTF-8; error 13 for one that UTF-8 cannot carry (a lone surrogate).
// The view lives as long as `text`.
std::string_view Utf8(const py::str& text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) {
        PyErr_Clear();
        jotwick::errors::Raise(jotwick::errors::kTypeMismatch, u"Text holds a lone surrogate");
    }
    return {data, static_cast<std::size_t>(size)};
}

// The bytes of a bytes-like object (bytes, bytearray, a contiguous memoryview),
// held for the life of the view; a bytearray cannot be resized meanwhile.
class ByteView {
public:
    explicit ByteView(const py::object& value) {
        if (PyObject_GetBuffer(value.ptr(), &m_view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~ByteView() { PyBuffer_Release(&m_view); }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    std::span<const std::byte> Bytes() const {
        return {static_cast<const std::byte*>(m_view.buf), static_cast<std::size_t>(m_view.len)};
    }

private:
    Py_buffer m_view{};
};

// A Log for Python: one call at a time, whichever thread makes it.
class PyLog {
public:
    // Runs `call` on the log with the GIL held; waits for the log without it.
    template <class Call>
    decltype(auto) Holding(Call&& call) {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock) {
            py::gil_scoped_release released;
            lock.lock();
        }
        return call(m_log);
    }

    // Runs `call` on the log with the GIL released, for work that takes long.
    template <class Call>
    decltype(auto) Releasing(Call&& call) {
        py::gil_scoped_release released;
        std::lock_guard lock(m_mutex);
        return call(m_log);
    }

    // Releasing for `size` bytes of work or more, Holding below it.
    template <class Call>
    decltype(auto) ForSize(std::size_t size, Call&& call) {
        if (size >= kLargeValue) return Releasing(std::forward<Call>(call));
        return Holding(std::forward<Call>(call));
    }

private:
    jotwick::Log m_log;
    std::mutex m_mutex;
};

// The stored bytes as a bytes object: one copy, made without the GIL when large.
py::bytes ToBytes(std::span<const std::byte> stored) {
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(stored.size()));
    if (object == nullptr) throw py::error_already_set();
    py::bytes bytes = py::reinterpret_steal<py::bytes>(object);
    char* target = PyBytes_AS_STRING(object);
    if (stored.size() >= kLargeValue) {
        py::gil_scoped_release released;
        std::memcpy(target, stored.data(), stored.size());
    } else if (!stored.empty()) {
        std::memcpy(target, stored.data(), stored.size());
    }
    return bytes;
}

py::object ToStr(std::u16string_view text) { return py::str(jotwick::ToUtf8(text)); }

py::tuple EntryTuple(const jotwick::LogEntry& entry) {
    using Kind = jotwick::LogEntry::Kind;
    switch (entry.kind) {
    case Kind::Binary:
        return py::make_tuple(entry.section, entry.path, entry.depth, "binary", entry.size);
    case Kind::Element:
        return py::make_tuple(entry.section, entry.path, entry.depth, "element", entry.text);
    case Kind::Text:
        break;
    }
    return py::make_tuple(entry.section, entry.path, entry.depth, "text", entry.text);
}

// A list of words as a CList of CStrings.
jotwick::Ref<jotwick::CList> WordList(const py::sequence& words) {
    auto list = jotwick::MakeRef<jotwick::CList>();
    for (const py::handle word : words) {
        if (!py::isinstance<py::str>(word)) throw py::type_error("a list of words holds only str");
        list->AddItem(jotwick::NewCString(jotwick::FromUtf8(Utf8(py::reinterpret_borrow<py::str>(word)))));
    }
    return list;
}

py::object Distance(const py::object& a, const py::object& b, bool words) {
    jotwick::Ref<jotwick::CEditDistance> record;
    if (py::isinstance<py::str>(a) && py::isinstance<py::str>(b)) {
        const auto first = jotwick::NewCString(jotwick::FromUtf8(Utf8(a.cast<py::str>())));
        const std::u16string second = jotwick::FromUtf8(Utf8(b.cast<py::str>()));
        py::gil_scoped_release released;
        record = words ? first->GetWordEditDistance(second) : first->GetCharEditDistance(second);
    } else if (!py::isinstance<py::str>(a) && !py::isinstance<py::str>(b) &&
               py::isinstance<py::sequence>(a) && py::isinstance<py::sequence>(b)) {
        const auto first = WordList(a.cast<py::sequence>());
        const auto second = WordList(b.cast<py::sequence>());
        record = jotwick::MakeRef<jotwick::CEditDistance>();
        py::gil_scoped_release released;
        record->Calculate(first, second);
    } else {
        throw py::type_error("distance() compares two str or two lists of str");
    }
    py::object operations = py::none();
    try {
        operations = ToStr(record->GetOperations()->m_value);
    } catch (const jotwick::Error&) {
        // Equal texts compared by words: nothing was calculated.
    }
    return py::reinterpret_borrow<py::object>(g_distanceType)(record->GetNumEdit(), record->GetNumModify(), record->GetNumInsert(),
                        record->GetNumDelete(), operations);
}

// set and get are the calls a host makes by the thousand: they are plain
// CPython methods (vectorcall), without pybind11's general dispatch.

// Sets the Python error for what a call raised.
void SetPythonError(const std::exception_ptr& caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const jotwick::Error& error) {
        py::object type = py::reinterpret_borrow<py::object>(g_errorType);
        py::object instance = type(error.Number(), ToStr(error.Source()), ToStr(error.Description()));
        PyErr_SetObject(g_errorType, instance.ptr());
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const py::builtin_exception& error) {
        error.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown failure");
    }
}

// Runs `call`, answering what it returns or nullptr with the Python error set.
template <class Call>
PyObject* Guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        // Translating may itself fail (no memory): keep whatever error it set.
        try {
            SetPythonError(std::current_exception());
        } catch (...) {
            if (!PyErr_Occurred()) PyErr_NoMemory();
        }
        return nullptr;
    }
}

// The arguments of a vectorcall, by position or keyword, against `names`.
template <std::size_t N>
class Arguments {
public:
    Arguments(const char* function, const std::array<const char*, N>& names, std::size_t required,
              PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        const auto positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargs));
        if (positional > N)
            throw py::type_error(std::string(function) + "() takes at most " + std::to_string(N) +
                                 " arguments (" + std::to_string(positional) + " given)");
        for (std::size_t i = 0; i < positional; ++i)
            m_values[i] = args[i];
        const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            std::size_t i = 0;
            while (i < N && PyUnicode_CompareWithASCIIString(key, names[i]) != 0)
                ++i;
            if (i == N)
                throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" +
                                     py::str(key).cast<std::string>() + "'");
            if (m_values[i] != nullptr)
                throw py::type_error(std::string(function) + "() got multiple values for argument '" +
                                     names[i] + "'");
            m_values[i] = args[positional + static_cast<std::size_t>(k)];
        }
        for (std::size_t i = 0; i < required; ++i)
            if (m_values[i] == nullptr)
                throw py::type_error(std::string(function) + "() missing required argument '" + names[i] +
                                     "'");
        m_function = function;
        m_names = &names;
    }

    // Argument `i` as a str.
    std::string_view Text(std::size_t i) const {
        if (!PyUnicode_Check(m_values[i]))
            throw py::type_error(std::string(m_function) + "(): argument '" + (*m_names)[i] +
                                 "' must be str, not " + Py_TYPE(m_values[i])->tp_name);
        return Utf8(py::reinterpret_borrow<py::str>(m_values[i]));
    }

    // Argument `i` as a truth value; `absent` when not given.
    bool Flag(std::size_t i, bool absent) const {
        if (m_values[i] == nullptr) return absent;
        const int truth = PyObject_IsTrue(m_values[i]);
        if (truth < 0) throw py::error_already_set();
        return truth != 0;
    }

private:
    std::array<PyObject*, N> m_values{};
    const char* m_function = "";
    const std::array<const char*, N>* m_names = nullptr;
};

// The Log behind `self`, which must be a jotwick.Log that Log.__init__ made:
// one made by Log.__new__ alone holds no C++ object.
PyLog& SelfLog(PyObject* self) {
    // Registered before any method can be called.
    static py::detail::type_info* const type = py::detail::get_type_info(typeid(PyLog));
    if (PyObject_TypeCheck(self, type->type) == 0)
        throw py::type_error(std::string("a jotwick.Log is needed, not ") + Py_TYPE(self)->tp_name);
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    const py::detail::value_and_holder held = instance->get_value_and_holder(type);
    if (!held || !held.holder_constructed() || held.value_ptr() == nullptr)
        throw py::type_error("the jotwick.Log is not initialised: Log.__init__() was not called");
    return *static_cast<PyLog*>(held.value_ptr());
}

PyObject* LogSet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return Guarded([&] {
        static constexpr std::array<const char*, 3> kNames{"tag", "text", "unique"};
        const Arguments<3> arguments("set", kNames, 2, args, nargs, kwnames);
        const std::string_view tag = arguments.Text(0);
        const std::string_view text = arguments.Text(1);
        const bool unique = arguments.Flag(2, true);
        SelfLog(self).ForSize(text.size(), [&](jotwick::Log& log) { log.set(tag, text, unique); });
        return py::none().release().ptr();
    });
}

PyObject* LogGet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return Guarded([&] {
        static constexpr std::array<const char*, 2> kNames{"tag", "required"};
        const Arguments<2> arguments("get", kNames, 1, args, nargs, kwnames);
        const std::string_view tag = arguments.Text(0);
        const bool required = arguments.Flag(1, true);
        PyLog& log = SelfLog(self);
        std::optional<std::string> text;
        if (required)
            text = log.Holding([&](jotwick::Log& held) { return held.get_required(tag); });
        else
            text = log.Holding([&](jotwick::Log& held) { return held.get(tag); });
        if (!text) return py::none().release().ptr();
        return py::str(*text).release().ptr();
    });
}

PyMethodDef g_setMethod{
    "set", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&LogSet)),
    METH_FASTCALL | METH_KEYWORDS,
    "set($self, /, tag, text, unique=True)\n--\n\n"
    "Stores text under tag: a unique name made from it, or in place of the first entry "
    "of that name when unique is False."};

PyMethodDef g_getMethod{
    "get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&LogGet)),
    METH_FASTCALL | METH_KEYWORDS,
    "get($self, /, tag, required=True)\n--\n\n"
    "The text at tag; raises jotwick.Error when there is none, or answers None when "
    "required is False."};

// Adds `method` to the class `type` as a method descriptor.
void AddMethod(const py::object& type, PyMethodDef& method) {
    PyObject* descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(type.ptr()), &method);
    if (descriptor == nullptr) throw py::error_already_set();
    type.attr(method.ml_name) = py::reinterpret_steal<py::object>(descriptor);
}

} // namespace

PYBIND11_MODULE(_jotwick, module) {
    module.doc() = "Jotwick's tagged data log (texts and bytes under \"/\"-separated tags, held as "
                   "an XML document) and the edit distance of two texts.";

    py::dict scope = module.attr("__dict__");
    scope["__builtins__"] = py::module_::import("builtins");
    py::exec(kErrorSource, scope);
    py::exec(kDistanceSource, scope);
    scope.attr("pop")("collections");
    module.attr("Error").attr("__module__") = "jotwick";
    module.attr("Distance").attr("__module__") = "jotwick";
    g_errorType = py::object(module.attr("Error")).release().ptr();
    g_distanceType = py::object(module.attr("Distance")).release().ptr();

    py::register_exception_translator([](std::exception_ptr caught) {
        try {
            if (caught) std::rethrow_exception(caught);
        } catch (const jotwick::Error& error) {
            py::object type = py::reinterpret_borrow<py::object>(g_errorType);
            py::object instance = type(error.Number(), ToStr(error.Source()), ToStr(error.Description()));
            PyErr_SetObject(g_errorType, instance.ptr());
        }
    });

    py::class_<PyLog> logClass(module, "Log", R"(A tagged data log: texts and bytes under "/"-separated tags.

A new Log is empty. Every failure raises jotwick.Error. One Log serves one
call at a time; use one Log per thread for work in parallel.)");
    AddMethod(logClass, g_setMethod);
    AddMethod(logClass, g_getMethod);
    logClass.def(py::init<>())
        .def(
            "load",
            [](const py::handle& logObject, const std::filesystem::path& file) {
                PyLog& self = SelfLog(logObject.ptr());
                self.Releasing([&](jotwick::Log& log) { log.load(file); });
            },
            py::arg("file"),
            "Replaces the log by the XML file's (str or os.PathLike); on failure the log is unchanged.")
        .def(
            "save",
            [](const py::handle& logObject, const std::filesystem::path& file) {
                PyLog& self = SelfLog(logObject.ptr());
                self.Releasing([&](jotwick::Log& log) { log.save(file); });
            },
            py::arg("file"), "Writes the log to the file (str or os.PathLike), replacing it atomically.")
        .def(
            "put_bytes",
            [](const py::handle& logObject, const py::str& tag, const py::object& value, bool unique) {
                PyLog& self = SelfLog(logObject.ptr());
                const std::string_view tag8 = Utf8(tag);
                const ByteView view(value);
                self.ForSize(view.Bytes().size(),
                             [&](jotwick::Log& log) { log.put_bytes(tag8, view.Bytes(), unique); });
            },
            py::arg("tag"), py::arg("value"), py::arg("unique") = true,
            "Stores the bytes of value (bytes-like, at least one byte) under tag, unique or in place.")
        .def(
            "get_bytes",
            [](const py::handle& logObject, const py::str& tag) {
                PyLog& self = SelfLog(logObject.ptr());
                const std::string_view tag8 = Utf8(tag);
                py::bytes value;
                self.Holding([&](jotwick::Log& log) {
                    log.read_bytes(tag8, [&](std::span<const std::byte> stored) { value = ToBytes(stored); });
                });
                return value;
            },
            py::arg("tag"), "The bytes stored at tag; raises jotwick.Error when there are none.")
        .def(
            "put_file",
            [](const py::handle& logObject, const py::str& tag, const std::filesystem::path& file, bool unique) {
                PyLog& self = SelfLog(logObject.ptr());
                const std::string_view tag8 = Utf8(tag);
                self.Releasing([&](jotwick::Log& log) { log.put_file(tag8, file, unique); });
            },
            py::arg("tag"), py::arg("file"), py::arg("unique") = true,
            "Stores the bytes of the file (not empty) under tag, unique or in place.")
        .def(
            "extract",
            [](const py::handle& logObject, const py::str& tag, const std::filesystem::path& file) {
                PyLog& self = SelfLog(logObject.ptr());
                const std::string_view tag8 = Utf8(tag);
                self.Releasing([&](jotwick::Log& log) { log.extract(tag8, file); });
            },
            py::arg("tag"), py::arg("file"),
            "Writes the bytes stored at tag to the file, replacing it atomically.")
        .def(
            "text_tags",
            [](const py::handle& logObject) {
                return SelfLog(logObject.ptr()).Holding([](jotwick::Log& log) { return log.text_tags(); });
            },
            "The names at the top of the text section, in order.")
        .def(
            "binary_tags",
            [](const py::handle& logObject) {
                return SelfLog(logObject.ptr()).Holding([](jotwick::Log& log) { return log.binary_tags(); });
            },
            "The names at the top of the binary section, in order.")
        .def(
            "walk",
            [](const py::handle& logObject) {
                PyLog& self = SelfLog(logObject.ptr());
                const std::vector<jotwick::LogEntry> entries =
                    self.Holding([](jotwick::Log& log) { return log.walk(); });
                py::list tuples;
                for (const jotwick::LogEntry& entry : entries)
                    tuples.append(EntryTuple(entry));
                return tuples;
            },
            R"(Every element inside the sections, in document order, as tuples
(section, path, depth, kind, value): kind is "text" (value: its text),
"binary" (value: its byte count) or "element", a step of a longer tag
(value: its own text, usually "").)");

    module.def("distance", &Distance, py::arg("a"), py::arg("b"), py::arg("words") = false,
               R"(The edits that turn a into b, as a Distance.

a and b are two str, compared character by character, or word by word
when words is True (words are separated by blanks, tabs and line
breaks); or two lists of str, compared item by item.)");
}
