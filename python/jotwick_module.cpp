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

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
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

} // namespace

PYBIND11_MODULE(jotwick, module) {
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

    py::class_<PyLog>(module, "Log", R"(A tagged data log: texts and bytes under "/"-separated tags.

A new Log is empty. Every failure raises jotwick.Error. One Log serves one
call at a time; use one Log per thread for work in parallel.)")
        .def(py::init<>())
        .def(
            "load",
            [](PyLog& self, const std::filesystem::path& file) {
                self.Releasing([&](jotwick::Log& log) { log.load(file); });
            },
            py::arg("file"),
            "Replaces the log by the XML file's (str or os.PathLike); on failure the log is unchanged.")
        .def(
            "save",
            [](PyLog& self, const std::filesystem::path& file) {
                self.Releasing([&](jotwick::Log& log) { log.save(file); });
            },
            py::arg("file"), "Writes the log to the file (str or os.PathLike), replacing it atomically.")
        .def(
            "set",
            [](PyLog& self, const py::str& tag, const py::str& text, bool unique) {
                const std::string_view tag8 = Utf8(tag);
                const std::string_view text8 = Utf8(text);
                self.ForSize(text8.size(), [&](jotwick::Log& log) { log.set(tag8, text8, unique); });
            },
            py::arg("tag"), py::arg("text"), py::arg("unique") = true,
            "Stores text under tag: a unique name made from it, or in place of the first entry "
            "of that name when unique is False.")
        .def(
            "get",
            [](PyLog& self, const py::str& tag, bool required) -> py::object {
                const std::string_view tag8 = Utf8(tag);
                if (required)
                    return py::str(self.Holding([&](jotwick::Log& log) { return log.get_required(tag8); }));
                std::optional<std::string> text =
                    self.Holding([&](jotwick::Log& log) { return log.get(tag8); });
                return text ? py::object(py::str(*text)) : py::object(py::none());
            },
            py::arg("tag"), py::arg("required") = true,
            "The text at tag; raises jotwick.Error when there is none, or answers None when "
            "required is False.")
        .def(
            "put_bytes",
            [](PyLog& self, const py::str& tag, const py::object& value, bool unique) {
                const std::string_view tag8 = Utf8(tag);
                const ByteView view(value);
                self.ForSize(view.Bytes().size(),
                             [&](jotwick::Log& log) { log.put_bytes(tag8, view.Bytes(), unique); });
            },
            py::arg("tag"), py::arg("value"), py::arg("unique") = true,
            "Stores the bytes of value (bytes-like, at least one byte) under tag, unique or in place.")
        .def(
            "get_bytes",
            [](PyLog& self, const py::str& tag) {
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
            [](PyLog& self, const py::str& tag, const std::filesystem::path& file, bool unique) {
                const std::string_view tag8 = Utf8(tag);
                self.Releasing([&](jotwick::Log& log) { log.put_file(tag8, file, unique); });
            },
            py::arg("tag"), py::arg("file"), py::arg("unique") = true,
            "Stores the bytes of the file (not empty) under tag, unique or in place.")
        .def(
            "extract",
            [](PyLog& self, const py::str& tag, const std::filesystem::path& file) {
                const std::string_view tag8 = Utf8(tag);
                self.Releasing([&](jotwick::Log& log) { log.extract(tag8, file); });
            },
            py::arg("tag"), py::arg("file"),
            "Writes the bytes stored at tag to the file, replacing it atomically.")
        .def(
            "text_tags",
            [](PyLog& self) { return self.Holding([](jotwick::Log& log) { return log.text_tags(); }); },
            "The names at the top of the text section, in order.")
        .def(
            "binary_tags",
            [](PyLog& self) { return self.Holding([](jotwick::Log& log) { return log.binary_tags(); }); },
            "The names at the top of the binary section, in order.")
        .def(
            "walk",
            [](PyLog& self) {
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
