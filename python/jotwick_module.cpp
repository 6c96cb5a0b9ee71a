// The jotwick Python module: jotwick::Log and the edit distance for Python hosts.
#include "base/error.h"
#include "base/text.h"
#include "log/log.h"
#include "support/ceditdistance.h"
#include "support/clist.h"
#include "support/cstring.h"

#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <cerrno>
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

// The module's Python classes, made once when the module loads and kept for the process.
struct Types {
    // Each field owns one reference that nothing drops, so these raw pointers need no counting
    // where they are used.
    PyObject* error = nullptr;
    PyObject* tagNotFound = nullptr;
    PyObject* invalidTag = nullptr;
    PyObject* loadError = nullptr;
    PyObject* fileError = nullptr;
    PyObject* fileNotFound = nullptr;
    PyObject* distance = nullptr;
    PyObject* entry = nullptr;         // jotwick.Entry, a struct sequence
    PyObject* entryIterator = nullptr; // what iter(log) and log.items() answer
};
// Holds nullptr until AddTypes fills it, so AddTypes must run before a failure can be translated:
// SetLogError calls these classes.
Types g_types;

constexpr const char* kErrorSource = R"(
class Error(Exception):
    """A failure of the log: the number, source and description of the error.

    number is the error number (TrapError is -2147220504, 0x800403E8; a
    runtime error such as 13 "Type mismatch" otherwise), source names who
    raised it ("TRAP", "Jotwick"), description says what went wrong, as the
    log's message box would have shown it. The subclasses tell the kinds of
    failure apart, each also the standard exception that fits it.
    """

    def __init__(self, number, source, description):
        super().__init__(number, source, description)
        self.number = number
        self.source = source
        self.description = description

    def __str__(self):
        return self.description


class TagNotFound(Error, KeyError):
    """There is no entry at the tag (also a KeyError)."""


class InvalidTag(Error, ValueError):
    """A tag that names no element a log can hold, such as "a b", "1st" or
    "scan/" (also a ValueError)."""


class LoadError(Error, ValueError):
    """A log file or bytes that did not load (also a ValueError).

    path is the file (None for bytes), line and column the place of the
    damage (1-based; 0 when unknown), reason what the reader found there
    ("mismatched tag"). str() gives the description and the place, on two
    lines: "FILE:LINE:COLUMN: reason".
    """

    def __init__(self, number, source, description, path=None, line=0, column=0, reason="",
                 message=None):
        super().__init__(number, source, description)
        self.path = path
        self.line = line
        self.column = column
        self.reason = reason
        self.message = description if message is None else message

    def __str__(self):
        return self.message


class FileError(Error, OSError):
    """A file that could not be read or written (also an OSError): errno
    says why, as the system would (errno.ENOENT, errno.EACCES, errno.ENOSPC;
    errno.EIO for the rest), filename names the file."""

    def __init__(self, number, source, description, errno=None, filename=None):
        super().__init__(number, source, description)
        self.args = (number, source, description)
        self.errno = errno
        self.strerror = description
        self.filename = filename


class FileNotFound(FileError, FileNotFoundError):
    """A file that is not there (also a FileNotFoundError)."""
)";

// The field order is the order in which Distance() passes its five values. The import leaves the
// name collections in the module, and AddTypes takes it out again.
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
    // CPython caches the UTF-8 form inside the str object, so no copy is made here and nothing has
    // to be freed.
    const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data == nullptr) {
        // The pending Python error is dropped because the failure travels on as a C++ exception,
        // which sets its own Python error at the boundary.
        PyErr_Clear();
        jotwick::errors::Raise(jotwick::errors::kTypeMismatch, u"Text holds a lone surrogate");
    }
    return {data, static_cast<std::size_t>(size)};
}

// The bytes of a bytes-like object (bytes, bytearray, a contiguous memoryview),
// held for the life of the view; a bytearray cannot be resized meanwhile.
class ByteView {
public:
    // PyBUF_SIMPLE asks for one contiguous run of bytes; an object that cannot give one raises.
    // The destructor does not run after a throw here, so a buffer that was not obtained is not
    // released.
    explicit ByteView(const py::object& value) {
        if (PyObject_GetBuffer(value.ptr(), &m_view, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    // Releasing the buffer needs the GIL, so a ByteView must be declared outside the calls that
    // run under PyLog::Releasing. Its users below do so, and it outlives the work that reads from
    // it.
    ~ByteView() { PyBuffer_Release(&m_view); }
    // A copy would release the same buffer twice.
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
        // Trying the mutex first spares an idle log the cost of giving up the GIL. When the log is
        // busy, the GIL must go before the wait: the thread inside the log may need it to finish,
        // as ToBytes does after a large copy, and the two would wait for each other for ever.
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock) {
            py::gil_scoped_release released;
            lock.lock();
        }
        // The mutex stays held until the result is built, so views into the log are good inside
        // `call`. It is not recursive: `call` must not come back to the same PyLog.
        return call(m_log);
    }

    // Runs `call` on the log with the GIL released, for work that takes long.
    template <class Call>
    decltype(auto) Releasing(Call&& call) {
        // The order of these two matters at both ends: the GIL goes before the wait for the mutex,
        // and the mutex is given up before the GIL is taken back. `call` runs without the GIL, so
        // it must touch no Python object, and the caller must keep alive the buffers that it
        // reads.
        py::gil_scoped_release released;
        std::lock_guard lock(m_mutex);
        return call(m_log);
    }

    // Releasing for `size` bytes of work or more, Holding below it.
    template <class Call>
    decltype(auto) ForSize(std::size_t size, Call&& call) {
        // The limit is 64 << 10 = 65,536: a value of that many bytes is handled without the GIL,
        // one of 65,535 with it. Small values keep the GIL because switching it can cost more than
        // the copy.
        if (size >= kLargeValue) return Releasing(std::forward<Call>(call));
        return Holding(std::forward<Call>(call));
    }

    // The file that Log.open named: saved to when its `with` block ends cleanly.
    std::optional<std::filesystem::path> bound;

private:
    // Reached through Holding and Releasing, which hand it to `call` with m_mutex held.
    jotwick::Log m_log;
    std::mutex m_mutex;
};

// The stored bytes as a bytes object: one copy, made without the GIL when large.
py::bytes ToBytes(std::span<const std::byte> stored) {
    // With nullptr as the source, CPython allocates the object and leaves its bytes unset, so the
    // data is copied once, straight into place. No other code has seen the object yet, which is
    // what allows writing to it.
    PyObject* object = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(stored.size()));
    if (object == nullptr) throw py::error_already_set();
    py::bytes bytes = py::reinterpret_steal<py::bytes>(object);
    char* target = PyBytes_AS_STRING(object);
    // `stored` may point into the log, so the caller must hold the log's mutex, or own the bytes,
    // while the GIL is away. The target is kept alive by `bytes`.
    if (stored.size() >= kLargeValue) {
        py::gil_scoped_release released;
        std::memcpy(target, stored.data(), stored.size());
    } else if (!stored.empty()) {
        // Reached for 1 to 65,535 bytes. An empty span is left out because its pointer may be
        // null, and memcpy may not be given one even for a size of 0.
        std::memcpy(target, stored.data(), stored.size());
    }
    return bytes;
}

// Goes from UTF-16 by way of UTF-8, since py::str takes UTF-8.
py::object ToStr(std::u16string_view text) { return py::str(jotwick::ToUtf8(text)); }

// A new reference to a str of UTF-8 `text` that the log gave, or nullptr with the error set.
PyObject* NewStr(std::string_view text) {
    // The nullptr asks for strict decoding: bytes that are not UTF-8 set a UnicodeDecodeError and
    // are not replaced.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

// A path as Python shows it: a str (os.fsdecode's form).
py::object PathObject(const std::filesystem::path& path) {
    // Works on the path's native bytes, not on UTF-8, because a file name need not be valid UTF-8.
    return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
        path.native().data(), static_cast<Py_ssize_t>(path.native().size())));
}

// Sets the Python error for a jotwick::Error: the class of its kind.
void SetLogError(const jotwick::Error& error) {
    const py::object number = py::int_(error.Number());
    const py::object source = ToStr(error.Source());
    const py::object description = ToStr(error.Description());
    // The base class is the answer for an error that is of none of the kinds tested below.
    PyObject* type = g_types.error;
    py::object instance;
    if (const auto* load = dynamic_cast<const jotwick::LoadError*>(&error)) {
        type = g_types.loadError;
        // An empty path means that the log was loaded from bytes, which Python sees as None.
        const py::object path = load->path().empty() ? py::none() : PathObject(load->path());
        instance = py::reinterpret_borrow<py::object>(type)(
            number, source, description, path, load->line(), load->column(),
            py::str(load->reason()), py::str(load->message()));
    } else if (const auto* file = dynamic_cast<const jotwick::FileError*>(&error)) {
        // The values of std::errc are those of the errno macros, so the cast gives the number
        // Python expects: no_such_file_or_directory becomes ENOENT and selects FileNotFound, while
        // permission_denied becomes EACCES in a plain FileError.
        const int code = static_cast<int>(file->condition());
        type = code == ENOENT ? g_types.fileNotFound : g_types.fileError;
        instance = py::reinterpret_borrow<py::object>(type)(number, source, description, code,
                                                            PathObject(file->path()));
    } else {
        if (dynamic_cast<const jotwick::TagNotFound*>(&error) != nullptr)
            type = g_types.tagNotFound;
        // TagNotFound and InvalidTag both derive directly from Error, so the order of these two
        // tests does not matter.
        if (dynamic_cast<const jotwick::InvalidTag*>(&error) != nullptr) type = g_types.invalidTag;
        instance = py::reinterpret_borrow<py::object>(type)(number, source, description);
    }
    // Takes its own references to the class and the instance, so `instance` may drop its own on
    // return.
    PyErr_SetObject(type, instance.ptr());
}

// Sets the Python error for what a call raised.
void SetPythonError(const std::exception_ptr& caught) {
    // Rethrowing lets the catch clauses sort the exception by type. One helper thus serves both
    // the CPython entry points, through Guarded, and the methods that pybind11 dispatches, through
    // the registered translator.
    try {
        std::rethrow_exception(caught);
    } catch (const jotwick::Error& error) {
        SetLogError(error);
    } catch (py::error_already_set& error) {
        // An error that began in Python, such as one from a file object's read(), goes back
        // unchanged with its type and traceback.
        error.restore();
    } catch (const py::builtin_exception& error) {
        // Covers pybind11's own exceptions, among them the py::type_error thrown for bad
        // arguments, which becomes a TypeError.
        error.set_error();
    } catch (...) {
        // Whatever else was thrown, standard library exceptions included, is first turned into a
        // jotwick::Error, so that it reaches Python through the same classes.
        SetLogError(jotwick::ErrorOf(caught));
    }
}

// Runs `call`, answering what it returns or nullptr with the Python error set.
template <class Call>
PyObject* Guarded(Call&& call) noexcept {
    // The callers are C functions of CPython, through which no C++ exception may pass; hence
    // noexcept and a catch for everything.
    try {
        return call();
    } catch (...) {
        // Translating may itself fail (no memory): keep whatever error it set.
        try {
            SetPythonError(std::current_exception());
        } catch (...) {
            // A nullptr result must come with an error set, or CPython reports a SystemError. If
            // translation failed and left none pending, MemoryError stands in.
            if (!PyErr_Occurred()) PyErr_NoMemory();
        }
        return nullptr;
    }
}

// Raises TagNotFound for `tag`, as the log names a tag it has no entry at.
[[noreturn]] void RaiseTagNotFound(std::string_view tag) {
    // Log::remove answers false where Python is to see an exception; this builds it. For the tag
    // "scan/x" the description is "Unknown tag: scan/x".
    throw jotwick::TagNotFound(jotwick::errors::kTrapError,
                               std::u16string(jotwick::errors::kTrapSource),
                               u"Unknown tag: " + jotwick::FromUtf8(tag));
}

// ---- Entries ----------------------------------------------------------------

PyStructSequence_Field g_entryFields[] = {
    {"section", "the section the entry lies in: \"TEXT_SECTION\" or \"BINARY_SECTION\""},
    {"path", "the tag that reaches the entry from its section"},
    {"depth", "1 for the names at the top of a section, 2 for the names under them, ..."},
    {"kind", "\"text\", \"binary\" or \"element\" (a step of a longer tag)"},
    {"value", "the text of a \"text\" or an \"element\" entry, the byte count of a \"binary\" one"},
    {nullptr, nullptr},
};

// The 5 is the number of fields visible in the tuple. It must agree with g_entryFields, which ends
// at its null entry, and with the items that NewEntry stores in the same order.
PyStructSequence_Desc g_entryDescription = {
    "jotwick.Entry",
    "One element of a log: (section, path, depth, kind, value), a tuple with named fields.",
    g_entryFields,
    5,
};

// The str objects that every entry shares: the kinds and the two section names.
struct SharedTexts {
    // Made together with the iterator's State and dropped with it, both times with the GIL held.
    py::object text = py::str("text");
    py::object binary = py::str("binary");
    py::object element = py::str("element");
    std::string sectionName;
    py::object section; // the str of sectionName
};

// The str of the entry's section, made once for the entries of one section.
PyObject* SectionStr(SharedTexts& shared, const std::string& name) {
    // Entries come in document order, so those of one section follow each other and the remembered
    // str serves them until the name changes. A log with one text and one binary section needs two
    // such objects, however many entries it has.
    if (!shared.section || shared.sectionName != name) {
        PyObject* made = NewStr(name);
        if (made == nullptr) return nullptr;
        // The cache is replaced after the new str exists, so a failure above leaves the old pair
        // intact.
        shared.section = py::reinterpret_steal<py::object>(made);
        shared.sectionName = name;
    }
    // The caller gets a reference of its own, which NewEntry gives away to the tuple; the cache
    // keeps the first one.
    return shared.section.inc_ref().ptr();
}

// A new jotwick.Entry for `entry`, or nullptr with the error set.
PyObject* NewEntry(const jotwick::LogEntry& entry, SharedTexts& shared) {
    using Kind = jotwick::LogEntry::Kind;
    py::object made = py::reinterpret_steal<py::object>(
        PyStructSequence_New(reinterpret_cast<PyTypeObject*>(g_types.entry)));
    if (!made) return nullptr;
    // The shared str gains a reference here because storing it in the tuple gives one away.
    PyObject* kind = (entry.kind == Kind::Binary    ? shared.binary
                      : entry.kind == Kind::Element ? shared.element
                                                    : shared.text)
                         .inc_ref()
                         .ptr();
    // A binary entry shows its byte count, not its bytes, so listing a log does not copy its data.
    // NewItem is the one that copies.
    PyObject* value =
        entry.kind == Kind::Binary ? PyLong_FromSize_t(entry.size) : NewStr(entry.text);
    // The items stand in the order of g_entryFields. Any of these calls may yield nullptr; that is
    // checked after all of them are stored.
    PyObject* items[] = {SectionStr(shared, entry.section), NewStr(entry.path),
                         PyLong_FromSize_t(entry.depth), kind, value};
    for (Py_ssize_t i = 0; i < 5; ++i)
        PyStructSequence_SET_ITEM(made.ptr(), i, items[i]); // the entry owns even a nullptr
    // Checking after the store means that a failure needs no clean-up here: returning drops
    // `made`, and with it the items that were made.
    for (PyObject* item : items)
        if (item == nullptr) return nullptr;
    // Hands the reference to the caller instead of dropping it.
    return made.release().ptr();
}

// A new (path, value) pair for a text or binary `entry`, or nullptr with the error set.
PyObject* NewItem(const jotwick::LogEntry& entry) {
    py::object path = py::reinterpret_steal<py::object>(NewStr(entry.path));
    if (!path) return nullptr;
    // The two ways fail differently: ToBytes throws, while NewStr answers nullptr with the error
    // set, which the next line tests.
    py::object value = entry.kind == jotwick::LogEntry::Kind::Binary
                           ? ToBytes(entry.bytes)
                           : py::reinterpret_steal<py::object>(NewStr(entry.text));
    if (!value) return nullptr;
    // PyTuple_Pack takes references of its own, so `path` and `value` drop theirs normally.
    return PyTuple_Pack(2, path.ptr(), value.ptr());
}

// What iter(log) and log.items() answer: a pass over the log's entries that
// makes each Python object only when it is asked for.
struct EntryIterator {
    // Python allocates the object as plain zeroed memory and runs no C++ constructor. The members
    // that need one therefore live in a State made with new, and the object itself holds just a
    // pointer to it.
    PyObject_HEAD struct State {
        // Keeps the log alive for as long as the iterator, which makes the bare pointer below
        // valid. Members are destroyed in reverse order, so `at` and `shared` are gone before this
        // reference is dropped, perhaps as the log's last one.
        py::object owner; // the jotwick.Log
        PyLog* log = nullptr;
        // Selects (path, value) pairs and skips Element entries; otherwise each entry is given as
        // a jotwick.Entry.
        bool items = false;
        // The pass begins at the first step, not when the iterator is made, so a change to the log
        // between iter(log) and the first next() does no harm.
        bool started = false;
        jotwick::LogEntries::iterator at;
        SharedTexts shared;
    };
    State* state;
};

PyObject* NextEntry(PyObject* self) {
    // Each step takes the log's mutex anew. Between two steps other threads may use the log, and
    // if one changes it, the next step raises an error.
    EntryIterator::State& state = *reinterpret_cast<EntryIterator*>(self)->state;
    return Guarded([&]() -> PyObject* {
        // The log's lock is held while the entry's objects are made: its views
        // stay valid that long, whatever other threads do.
        return state.log->Holding([&](jotwick::Log& log) -> PyObject* {
            // Goes round again just when `items` is set and the entry is an Element, which has no
            // pair. For a lone text at "scan/front", the first round meets scan and skips it, and
            // the second answers ("scan/front", its text).
            for (;;) {
                if (!state.started) {
                    // begin() already stands on the first entry, so this step must not advance as
                    // well. If it throws, `started` stays false and the next call tries again.
                    state.at = log.entries().begin();
                    state.started = true;
                } else {
                    // Does nothing at the end, so calling next() on a finished iterator ends
                    // again.
                    ++state.at;
                }
                // For tp_iternext, nullptr without an error set means that the iteration is over.
                // Guarded passes it on as it is.
                if (state.at == std::default_sentinel) return nullptr;
                const jotwick::LogEntry& entry = *state.at;
                if (!state.items) return NewEntry(entry, state.shared);
                if (entry.kind != jotwick::LogEntry::Kind::Element) return NewItem(entry);
            }
        });
    });
}

void DeleteEntryIterator(PyObject* self) {
    // Read before tp_free, after which `self` may no longer be looked at.
    PyTypeObject* type = Py_TYPE(self);
    // Drops the reference to the log, so the log itself may be destroyed here. The pointer is null
    // if Entries failed before it made the State, and deleting that is harmless.
    delete reinterpret_cast<EntryIterator*>(self)->state;
    type->tp_free(self);
    // Each instance of a type made by PyType_FromSpec owns a reference to its type, which its
    // deallocator must give back.
    Py_DECREF(type);
}

// The type is its own iterator: __iter__ answers the object itself and __next__ is NextEntry. The
// zero entry ends the table.
PyType_Slot g_entryIteratorSlots[] = {
    {Py_tp_iter, reinterpret_cast<void*>(&PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(&NextEntry)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&DeleteEntryIterator)},
    {Py_tp_doc, const_cast<char*>("The entries of a jotwick.Log, one at a time.")},
    {0, nullptr},
};

// Python code may not create instances, because an object made without Entries would have no State
// for NextEntry to work on.
PyType_Spec g_entryIteratorSpec = {
    "jotwick.EntryIterator",
    sizeof(EntryIterator),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    g_entryIteratorSlots,
};

// A new pass over the entries of `owner`: Entry objects, or (path, value) pairs of `items`.
py::object Entries(const py::handle& owner, PyLog& log, bool items) {
    // Allocates through tp_alloc directly, as the type refuses to be called from Python.
    auto* type = reinterpret_cast<PyTypeObject*>(g_types.entryIterator);
    // The memory comes zeroed, so `state` is nullptr until the next lines set it, and `made` can
    // be dropped at any point on the way.
    auto made = py::reinterpret_steal<py::object>(type->tp_alloc(type, 0));
    if (!made) throw py::error_already_set();
    auto* iterator = reinterpret_cast<EntryIterator*>(made.ptr());
    iterator->state = new EntryIterator::State;
    iterator->state->owner = py::reinterpret_borrow<py::object>(owner);
    // Safe to keep as an address because `owner`, set just above, keeps the Python object that
    // holds the PyLog.
    iterator->state->log = &log;
    iterator->state->items = items;
    return made;
}

// A list of words as a CList of CStrings.
jotwick::Ref<jotwick::CList> WordList(const py::sequence& words) {
    // Copies every word into C++ objects while the GIL is held, so that Distance can compare the
    // lists without it.
    auto list = jotwick::MakeRef<jotwick::CList>();
    for (const py::handle word : words) {
        // A list such as ["a", 1] is refused with a TypeError; items are not converted to str.
        if (!py::isinstance<py::str>(word)) throw py::type_error("a list of words holds only str");
        list->AddItem(
            jotwick::NewCString(jotwick::FromUtf8(Utf8(py::reinterpret_borrow<py::str>(word)))));
    }
    return list;
}

// Two str are compared by characters or words, and two sequences that are not str item by item,
// where `words` has no effect. A str paired with a list is refused, although a str is itself a
// sequence. Either way the inputs are copied to C++ first and the GIL is released for the
// calculation alone.
py::object Distance(const py::object& a, const py::object& b, bool words) {
    jotwick::Ref<jotwick::CEditDistance> record;
    if (py::isinstance<py::str>(a) && py::isinstance<py::str>(b)) {
        const auto first = jotwick::NewCString(jotwick::FromUtf8(Utf8(a.cast<py::str>())));
        const std::u16string second = jotwick::FromUtf8(Utf8(b.cast<py::str>()));
        // Must come after both conversions, which read Python objects. The GIL is back at the end
        // of this branch, before any result object is made.
        py::gil_scoped_release released;
        record = words ? first->GetWordEditDistance(second) : first->GetCharEditDistance(second);
    } else if (!py::isinstance<py::str>(a) && !py::isinstance<py::str>(b) &&
               py::isinstance<py::sequence>(a) && py::isinstance<py::sequence>(b)) {
        const auto first = WordList(a.cast<py::sequence>());
        const auto second = WordList(b.cast<py::sequence>());
        record = jotwick::MakeRef<jotwick::CEditDistance>();
        // From here the work touches just the two CLists and the record, none of which is a Python
        // object.
        py::gil_scoped_release released;
        record->Calculate(first, second);
    } else {
        throw py::type_error("distance() compares two str or two lists of str");
    }
    py::object operations = py::none();
    // GetOperations raises an error when the record holds no calculation. That is taken for an
    // answer, and `operations` stays None, while the four counts below are still read.
    try {
        operations = ToStr(record->GetOperations()->m_value);
    } catch (const jotwick::Error&) {
        // Equal texts compared by words: nothing was calculated.
    }
    // By position, so the order must be that of the named tuple: edits, modified, inserted,
    // deleted, operations.
    return py::reinterpret_borrow<py::object>(g_types.distance)(
        record->GetNumEdit(), record->GetNumModify(), record->GetNumInsert(),
        record->GetNumDelete(), operations);
}

// The arguments of a vectorcall, by position or keyword, against `names`.
template <std::size_t N>
class Arguments {
public:
    // Sorts the call's values into one slot per name and leaves nullptr where none was given. For
    // set("e", text="x"), args holds "e" and "x", nargs is 1 and kwnames is ("text",): slot 0
    // takes args[0], the keyword matches name 1 and takes args[1 + 0], and slot 2 stays empty, so
    // that Flag(2, true) answers true.
    Arguments(const char* function, const std::array<const char*, N>& names, std::size_t required,
              PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        // Masks off the flag bit that a vectorcall may carry in the count.
        const auto positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargs));
        if (positional > N)
            throw py::type_error(std::string(function) + "() takes at most " + std::to_string(N) +
                                 " arguments (" + std::to_string(positional) + " given)");
        for (std::size_t i = 0; i < positional; ++i)
            m_values[i] = args[i];
        // CPython passes nullptr, not an empty tuple, for a call without keywords.
        const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < keywords; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            std::size_t i = 0;
            while (i < N && PyUnicode_CompareWithASCIIString(key, names[i]) != 0)
                ++i;
            // The search above ran past the last name, so the keyword fits none.
            if (i == N)
                throw py::type_error(std::string(function) +
                                     "() got an unexpected keyword argument '" +
                                     py::str(key).cast<std::string>() + "'");
            // Catches a value given both ways: in set("e", "x", tag="y") slot 0 is already filled
            // by position.
            if (m_values[i] != nullptr)
                throw py::type_error(std::string(function) +
                                     "() got multiple values for argument '" + names[i] + "'");
            // Keyword values follow the positional ones in `args`, in the order of kwnames.
            m_values[i] = args[positional + static_cast<std::size_t>(k)];
        }
        // Required arguments are the first ones in `names`. After this check their slots are
        // filled, which Text relies on; later slots may still be nullptr and are read through
        // Flag.
        for (std::size_t i = 0; i < required; ++i)
            if (m_values[i] == nullptr)
                throw py::type_error(std::string(function) + "() missing required argument '" +
                                     names[i] + "'");
        m_function = function;
        // Keeps the address of the caller's array, which must therefore outlive this object;
        // LogSet and LogGet pass static ones.
        m_names = &names;
    }

    // Argument `i` as a str.
    std::string_view Text(std::size_t i) const {
        // Has no test for a missing argument, so `i` must be one of the required ones. Subclasses
        // of str are accepted.
        if (!PyUnicode_Check(m_values[i]))
            throw py::type_error(std::string(m_function) + "(): argument '" + (*m_names)[i] +
                                 "' must be str, not " + Py_TYPE(m_values[i])->tp_name);
        return Utf8(py::reinterpret_borrow<py::str>(m_values[i]));
    }

    // Argument `i` as a truth value; `absent` when not given.
    bool Flag(std::size_t i, bool absent) const {
        if (m_values[i] == nullptr) return absent;
        // Any object will do, as in a Python condition. Its __bool__ may raise, which shows as a
        // negative answer.
        const int truth = PyObject_IsTrue(m_values[i]);
        if (truth < 0) throw py::error_already_set();
        return truth != 0;
    }

private:
    // Borrowed references: the caller of the vectorcall keeps the arguments alive until the call
    // returns.
    std::array<PyObject*, N> m_values{};
    const char* m_function = "";
    const std::array<const char*, N>* m_names = nullptr;
};

// The Log behind `self`, which must be a jotwick.Log that Log.__init__ made:
// one made by Log.__new__ alone holds no C++ object.
PyLog& SelfLog(PyObject* self) {
    // Registered before any method can be called.
    static py::detail::type_info* const type = py::detail::get_type_info(typeid(PyLog));
    // Subclasses of Log pass too. The check must come before the cast below, which would read a
    // foreign object's memory as a pybind11 instance.
    if (PyObject_TypeCheck(self, type->type) == 0)
        throw py::type_error(std::string("a jotwick.Log is needed, not ") + Py_TYPE(self)->tp_name);
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    const py::detail::value_and_holder held = instance->get_value_and_holder(type);
    // Each condition is a stage that an object without a finished __init__ may have missed: the
    // slot for the C++ value, its holder, and the value itself.
    if (!held || !held.holder_constructed() || held.value_ptr() == nullptr)
        throw py::type_error("the jotwick.Log is not initialised: Log.__init__() was not called");
    // Refers to the log inside the Python object, so it is good as long as the caller keeps
    // `self`.
    return *static_cast<PyLog*>(held.value_ptr());
}

// set and get are the calls a host makes by the thousand: they are plain
// CPython methods (vectorcall), without pybind11's general dispatch.

PyObject* LogSet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Arguments are checked before `self`. `tag` and `text` are views into the caller's str
    // objects, which are immutable and live through the call, so they remain valid when ForSize
    // releases the GIL.
    return Guarded([&] {
        static constexpr std::array<const char*, 3> kNames{"tag", "text", "unique"};
        const Arguments<3> arguments("set", kNames, 2, args, nargs, kwnames);
        const std::string_view tag = arguments.Text(0);
        const std::string_view text = arguments.Text(1);
        const bool unique = arguments.Flag(2, true);
        // The UTF-8 size of the text decides: 65,536 bytes or more are stored without the GIL.
        const std::string stored = SelfLog(self).ForSize(
            text.size(), [&](jotwick::Log& log) { return log.set(tag, text, unique); });
        return NewStr(stored);
    });
}

// Takes a copy of the text under the log's lock and makes the str once the lock is free again. The
// size is unknown before the lookup, so the GIL is kept throughout unless the log is busy.
PyObject* LogGet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return Guarded([&] {
        static constexpr std::array<const char*, 2> kNames{"tag", "required"};
        const Arguments<2> arguments("get", kNames, 1, args, nargs, kwnames);
        const std::string_view tag = arguments.Text(0);
        // Absent means required, so a plain get(tag) raises for a missing entry.
        const bool required = arguments.Flag(1, true);
        PyLog& log = SelfLog(self);
        std::optional<std::string> text;
        if (required)
            text = log.Holding([&](jotwick::Log& held) { return held.get_required(tag); });
        else
            text = log.Holding([&](jotwick::Log& held) { return held.get(tag); });
        // An empty optional comes from Log::get alone, since get_required raises instead. An entry
        // with an empty text is not affected and gives "".
        if (!text) return py::none().release().ptr();
        return NewStr(*text);
    });
}

// The flags tell CPython the real signature of LogSet, which the casts hide, and so the two must
// agree. The table is static because the method descriptor keeps a pointer to it.
PyMethodDef g_setMethod{
    "set", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&LogSet)),
    METH_FASTCALL | METH_KEYWORDS,
    "set(self, tag: str, text: str, unique: bool = True) -> str\n\n"
    "Stores text under tag: a unique name made from it, or in place of the first entry "
    "of that name when unique is False. Answers the tag stored: \"e.1.2\" for the third \"e\"."};

// As with g_setMethod, the flags must match LogGet's four parameters.
PyMethodDef g_getMethod{
    "get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&LogGet)),
    METH_FASTCALL | METH_KEYWORDS,
    "get(self, tag: str, required: bool = True) -> str | None\n\n"
    "The text at tag; raises jotwick.TagNotFound when there is none, or answers None when "
    "required is False."};

// Adds `method` to the class `type` as a method descriptor.
void AddMethod(const py::object& type, PyMethodDef& method) {
    // The descriptor remembers the class and refuses a `self` of another type before the function
    // runs.
    PyObject* descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(type.ptr()), &method);
    if (descriptor == nullptr) throw py::error_already_set();
    type.attr(method.ml_name) = py::reinterpret_steal<py::object>(descriptor);
}

// True for a binary file object rather than a path: it has the method `name` ("read", "write").
bool IsFileObject(const py::object& file, const char* name) {
    // A str or bytes is taken for a path without looking up the attribute. Other objects, pathlib
    // paths among them, are told apart by the method alone.
    return !py::isinstance<py::str>(file) && !py::isinstance<py::bytes>(file) &&
           py::hasattr(file, name);
}

// Loads `file` into `log`: a path (str, bytes, os.PathLike) or a binary file object.
void Load(PyLog& log, const py::object& file) {
    if (IsFileObject(file, "read")) {
        // Python code runs here, so it runs before the log's mutex is taken: a file object that
        // itself uses the log cannot block on it.
        const py::object data = file.attr("read")();
        // A file opened in text mode gives a str, which has no buffer, and so raises here with the
        // log untouched.
        const ByteView view(data);
        log.Releasing([&](jotwick::Log& held) { held.load(view.Bytes()); });
        return;
    }
    // Converted with the GIL held; what the call below captures is a plain C++ path.
    const auto path = file.cast<std::filesystem::path>();
    log.Releasing([&](jotwick::Log& held) { held.load(path); });
}

// The log's bytes, as its file holds them.
py::bytes SavedBytes(PyLog& log) {
    // The vector belongs to this call, so the copy to Python can be made after the log is free for
    // others. A large log briefly exists twice in memory.
    const std::vector<std::byte> bytes =
        log.Releasing([](jotwick::Log& held) { return held.save(); });
    return ToBytes(bytes);
}

// Walks the whole log on each call, as no count is kept, and holds the lock throughout so that no
// change can end the pass. Steps of longer tags count too: a lone text at "scan/front" gives 2,
// one for scan and one for front, whereas items() yields one pair.
std::size_t EntryCount(PyLog& log) {
    return log.Holding([](jotwick::Log& held) {
        std::size_t count = 0;
        for (auto at = held.entries().begin(); at != std::default_sentinel; ++at)
            ++count;
        return count;
    });
}

// Makes the module's exception classes and named tuples, and keeps them.
void AddTypes(py::module_& module) {
    // The sources run in the module's own namespace, so each class they define becomes an
    // attribute of the module without further work.
    py::dict scope = module.attr("__dict__");
    // The code that exec runs finds names such as Exception and super through this entry.
    scope["__builtins__"] = py::module_::import("builtins");
    py::exec(kErrorSource, scope);
    py::exec(kDistanceSource, scope);
    scope.attr("pop")("collections");
    // Classes defined by exec would otherwise name the extension module _jotwick as their home;
    // this makes them show as jotwick.Error and so on. Releasing the object leaves a reference for
    // g_types that is not given back.
    const auto keep = [&module](const char* name) {
        py::object type = module.attr(name);
        type.attr("__module__") = "jotwick";
        return type.release().ptr();
    };
    g_types.error = keep("Error");
    g_types.tagNotFound = keep("TagNotFound");
    g_types.invalidTag = keep("InvalidTag");
    g_types.loadError = keep("LoadError");
    g_types.fileError = keep("FileError");
    g_types.fileNotFound = keep("FileNotFound");
    g_types.distance = keep("Distance");
    // Answers a new reference, which g_types keeps; the module attribute below takes a second one.
    PyTypeObject* entry = PyStructSequence_NewType(&g_entryDescription);
    if (entry == nullptr) throw py::error_already_set();
    g_types.entry = reinterpret_cast<PyObject*>(entry);
    module.attr("Entry") = py::reinterpret_borrow<py::object>(g_types.entry);
    // Not added to the module: Python code meets this type through iter(log) and log.items().
    g_types.entryIterator = PyType_FromSpec(&g_entryIteratorSpec);
    if (g_types.entryIterator == nullptr) throw py::error_already_set();
}

} // namespace

// The order of the steps counts: AddTypes makes the classes, then the translator that uses them is
// registered, then Log and distance are defined.
PYBIND11_MODULE(_jotwick, module) {
    module.doc() = "Jotwick's tagged data log (texts and bytes under \"/\"-separated tags, held as "
                   "an XML document) and the edit distance of two texts.";
    // Every docstring below starts with its signature, in the types of the stubs.
    py::options options;
    // The setting lasts as long as `options` lives, so that object must stay in scope until the
    // last definition.
    options.disable_function_signatures();

    AddTypes(module);
    // Serves the methods defined through pybind11. LogSet, LogGet and NextEntry are called by
    // CPython directly and go through Guarded instead.
    py::register_exception_translator([](std::exception_ptr caught) {
        if (caught) SetPythonError(caught);
    });

    py::class_<PyLog> logClass(module, "Log",
                               R"(A tagged data log: texts and bytes under "/"-separated tags.

A tag is a path of names joined by "/": "scan/front" is the entry front inside
scan. Each name is an XML name without a colon (a letter or "_" first, then
letters, digits, ".", "-" or "_"); lookups take the first entry of a name.

Log() is empty; Log(file) loads a file; Log.open(path) is for a with block,
which saves the log when it ends without an exception. A Log is a container
of its entries: tag in log, len(log), iter(log) and log.items(). Every
failure raises jotwick.Error or one of its subclasses. One Log serves one
call at a time; use one Log per thread for work in parallel.)");
    // These two bypass pybind11's checks of `self`, which is why both call SelfLog.
    AddMethod(logClass, g_setMethod);
    AddMethod(logClass, g_getMethod);
    logClass
        .def(py::init([](const py::object& file) {
                 // Made on the heap and handed over by pointer, because a PyLog holds a mutex and
                 // can be neither copied nor moved.
                 auto log = std::make_unique<PyLog>();
                 // If loading raises, the PyLog is freed and the constructor fails, so Python does
                 // not get a half-loaded log.
                 if (!file.is_none()) Load(*log, file);
                 return log;
             }),
             py::arg("file") = py::none(),
             "__init__(self, file: str | os.PathLike[str] | BinaryIO | None = None) -> None\n\n"
             "An empty log, or the log that file holds: a path or a binary file object.")
        .def_static(
            "open",
            [](const std::filesystem::path& file) {
                auto log = std::make_unique<PyLog>();
                std::error_code ignored;
                // Anything of that name is loaded, so that a directory is reported
                // rather than taken for a new log.
                if (std::filesystem::exists(file, ignored))
                    log->Releasing([&](jotwick::Log& held) { held.load(file); });
                // Set even when there was no file, so that the end of the block creates it. The
                // mutex does not cover this field: it is written here, before Python has the
                // object, and just read afterwards.
                log->bound = file;
                return log;
            },
            py::arg("path"),
            "open(path: str | os.PathLike[str]) -> Log\n\n"
            "The log at path, loaded when the file exists, for a with block: the log is saved to "
            "path when the block ends without an exception, and not when it ends with one.")
        .def_static(
            "from_bytes",
            [](const py::object& data) {
                auto log = std::make_unique<PyLog>();
                // Declared outside the call below, so the buffer is still held while the GIL is
                // released and is given back once the GIL has returned.
                const ByteView view(data);
                log->Releasing([&](jotwick::Log& held) { held.load(view.Bytes()); });
                return log;
            },
            py::arg("data"),
            "from_bytes(data: bytes | bytearray | memoryview) -> Log\n\n"
            "The log that data holds, the bytes of a log file.")
        .def(
            "__enter__",
            [](const py::object& self) {
                // Called for its check alone: a Log that was not initialised fails at the start of
                // the block, not at its end.
                SelfLog(self.ptr());
                return self;
            },
            "__enter__(self) -> Log")
        .def(
            "__exit__",
            [](const py::handle& self, const py::object& type, const py::object&,
               const py::object&) {
                PyLog& log = SelfLog(self.ptr());
                // `type` is None when the block ended without an exception. A log made by Log() or
                // Log(file) has no bound path, so nothing is written for it.
                if (type.is_none() && log.bound)
                    log.Releasing([&](jotwick::Log& held) { held.save(*log.bound); });
                // A false answer tells Python not to swallow the block's exception.
                return false;
            },
            "__exit__(self, *exception: object) -> bool\n\n"
            "Saves the log to the path that Log.open named, unless the block raised.")
        .def(
            "load",
            [](const py::handle& self, const py::object& file) { Load(SelfLog(self.ptr()), file); },
            py::arg("file"),
            "load(self, file: str | os.PathLike[str] | BinaryIO) -> None\n\n"
            "Replaces the log by the log file's: a path or a binary file object. On failure the "
            "log is unchanged: jotwick.FileNotFound for a file that is not there, "
            "jotwick.LoadError (with the line, column and reason) for one that does not parse.")
        .def(
            "save",
            [](const py::handle& self, const py::object& file) {
                PyLog& log = SelfLog(self.ptr());
                if (IsFileObject(file, "write")) {
                    // The bytes are complete before write() is called, and the log's mutex is free
                    // by then, so a writer that is slow or that uses the log holds nobody up. It
                    // gets everything in one call.
                    file.attr("write")(SavedBytes(log));
                    return;
                }
                const auto path = file.cast<std::filesystem::path>();
                log.Releasing([&](jotwick::Log& held) { held.save(path); });
            },
            py::arg("file"),
            "save(self, file: str | os.PathLike[str] | BinaryIO) -> None\n\n"
            "Writes the log to the file, replacing it atomically, or to a binary file object.")
        .def(
            "to_bytes", [](const py::handle& self) { return SavedBytes(SelfLog(self.ptr())); },
            "to_bytes(self) -> bytes\n\nThe bytes that save writes to a file.")
        .def(
            "put_bytes",
            [](const py::handle& self, const py::str& tag, const py::object& value, bool unique) {
                PyLog& log = SelfLog(self.ptr());
                // The view points into `tag`, which pybind11 keeps for the whole call, so it may
                // be used after the GIL is released.
                const std::string_view tag8 = Utf8(tag);
                const ByteView view(value);
                // `view` lives until the statement has finished and the GIL is back, as its
                // destructor requires.
                return log.ForSize(view.Bytes().size(), [&](jotwick::Log& held) {
                    return held.put_bytes(tag8, view.Bytes(), unique);
                });
            },
            py::arg("tag"), py::arg("value"), py::arg("unique") = true,
            "put_bytes(self, tag: str, value: bytes | bytearray | memoryview, unique: bool = True) "
            "-> str\n\n"
            "Stores the bytes of value (at least one byte) under tag, unique or in place; answers "
            "the tag stored.")
        .def(
            "get_bytes",
            [](const py::handle& self, const py::str& tag) {
                PyLog& log = SelfLog(self.ptr());
                const std::string_view tag8 = Utf8(tag);
                py::bytes value;
                // The size is not known before the entry is found, so this starts with the GIL
                // held; ToBytes releases it for a large copy while the mutex goes on protecting
                // the stored bytes.
                log.Holding([&](jotwick::Log& held) {
                    // The span is good just during the callback, so the copy is made inside it.
                    held.read_bytes(
                        tag8, [&](std::span<const std::byte> stored) { value = ToBytes(stored); });
                });
                return value;
            },
            py::arg("tag"),
            "get_bytes(self, tag: str) -> bytes\n\n"
            "The bytes stored at tag; raises jotwick.TagNotFound when there are none.")
        .def(
            "put_file",
            [](const py::handle& self, const py::str& tag, const std::filesystem::path& file,
               bool unique) {
                PyLog& log = SelfLog(self.ptr());
                const std::string_view tag8 = Utf8(tag);
                // Always without the GIL, since reading the file may take long whatever its size.
                return log.Releasing(
                    [&](jotwick::Log& held) { return held.put_file(tag8, file, unique); });
            },
            py::arg("tag"), py::arg("file"), py::arg("unique") = true,
            "put_file(self, tag: str, file: str | os.PathLike[str], unique: bool = True) -> str\n\n"
            "Stores the bytes of the file (not empty) under tag, unique or in place; answers the "
            "tag stored.")
        .def(
            "extract",
            [](const py::handle& self, const py::str& tag, const std::filesystem::path& file) {
                PyLog& log = SelfLog(self.ptr());
                const std::string_view tag8 = Utf8(tag);
                // Writing to disk needs no Python object, so other Python threads can run
                // meanwhile.
                log.Releasing([&](jotwick::Log& held) { held.extract(tag8, file); });
            },
            py::arg("tag"), py::arg("file"),
            "extract(self, tag: str, file: str | os.PathLike[str]) -> None\n\n"
            "Writes the bytes stored at tag to the file, replacing it atomically.")
        .def(
            "remove",
            [](const py::handle& self, const py::str& tag) {
                PyLog& log = SelfLog(self.ptr());
                const std::string_view tag8 = Utf8(tag);
                // The exception is raised after Holding has returned, when the log is free again.
                if (!log.Holding([&](jotwick::Log& held) { return held.remove(tag8); }))
                    RaiseTagNotFound(tag8);
            },
            py::arg("tag"),
            "remove(self, tag: str) -> None\n\n"
            "Removes the entry at tag with everything under it, from each section that holds "
            "one; raises jotwick.TagNotFound when neither does.")
        .def(
            "children",
            [](const py::handle& self, const py::str& tag, bool binary) {
                PyLog& log = SelfLog(self.ptr());
                const std::string_view tag8 = Utf8(tag);
                // The answer is a vector of strings that no longer depends on the log; pybind11
                // makes the list from it after the lock is released.
                return log.Holding([&](jotwick::Log& held) {
                    return held.children(tag8, binary ? jotwick::Section::Binary
                                                      : jotwick::Section::Text);
                });
            },
            py::arg("tag") = "", py::arg("binary") = false,
            "children(self, tag: str = '', binary: bool = False) -> list[str]\n\n"
            "The names under tag in the text (binary) section, in order; \"\" gives the names at "
            "the top. Raises jotwick.TagNotFound when the section holds nothing at tag.")
        .def(
            "text_tags",
            [](const py::handle& self) {
                return SelfLog(self.ptr()).Holding([](jotwick::Log& log) {
                    return log.text_tags();
                });
            },
            "text_tags(self) -> list[str]\n\nThe names at the top of the text section, in order.")
        .def(
            "binary_tags",
            [](const py::handle& self) {
                return SelfLog(self.ptr()).Holding([](jotwick::Log& log) {
                    return log.binary_tags();
                });
            },
            "binary_tags(self) -> list[str]\n\nThe names at the top of the binary section, in "
            "order.")
        .def(
            "walk",
            [](const py::handle& self) {
                // Runs an entry iterator to its end. Each step takes the lock by itself, so a
                // change made by another thread in the middle raises an error and no mixed list is
                // answered.
                return py::list(Entries(self, SelfLog(self.ptr()), false));
            },
            R"(walk(self) -> list[Entry]

Every element inside the sections, in document order, as Entry tuples
(section, path, depth, kind, value): kind is "text" (value: its text),
"binary" (value: its byte count) or "element", a step of a longer tag
(value: its own text, usually "").)")
        .def(
            "__iter__",
            [](const py::handle& self) { return Entries(self, SelfLog(self.ptr()), false); },
            "__iter__(self) -> Iterator[Entry]\n\n"
            "The entries that walk lists, one at a time. The log may not change meanwhile: the "
            "next step after a change raises jotwick.Error.")
        .def(
            "items",
            [](const py::handle& self) { return Entries(self, SelfLog(self.ptr()), true); },
            "items(self) -> Iterator[tuple[str, str | bytes]]\n\n"
            "(path, value) for every text (a str) and binary entry (bytes), in document order, "
            "one at a time; the log may not change meanwhile.")
        .def(
            "__len__", [](const py::handle& self) { return EntryCount(SelfLog(self.ptr())); },
            "__len__(self) -> int\n\nThe number of entries that walk lists.")
        .def(
            "__contains__",
            [](const py::handle& self, const py::object& tag) {
                // Comes before the type test, so a Log that was not initialised raises for any
                // kind of argument.
                PyLog& log = SelfLog(self.ptr());
                // As with a Python container, asking for something that cannot be a member, such
                // as 1 in log, gives False and not a TypeError.
                if (!py::isinstance<py::str>(tag)) return false;
                // The temporary py::str goes at the end of this line, but `tag` owns the same
                // object, so the view stays good.
                const std::string_view tag8 = Utf8(tag.cast<py::str>());
                return log.Holding([&](jotwick::Log& held) { return held.contains(tag8); });
            },
            "__contains__(self, tag: object) -> bool\n\nTrue when either section holds an entry at "
            "tag.")
        .def(
            "__repr__",
            [](const py::handle& self) {
                PyLog& log = SelfLog(self.ptr());
                // Counts by a full pass, so showing a large log takes time in proportion to its
                // entries.
                const std::size_t count = EntryCount(log);
                std::string text = "<jotwick.Log";
                if (log.bound) text += " " + py::repr(PathObject(*log.bound)).cast<std::string>();
                // Gives "<jotwick.Log 'run.log': 1 entry>" for a log that Log.open bound to
                // run.log, and "<jotwick.Log: 0 entries>" for an empty one without a path.
                return text + ": " + std::to_string(count) + (count == 1 ? " entry>" : " entries>");
            },
            "__repr__(self) -> str");

    // Needs no Log: the function works on copies of its arguments and shares no state with the
    // class.
    module.def(
        "distance", &Distance, py::arg("a"), py::arg("b"), py::arg("words") = false,
        R"(distance(a: str | Sequence[str], b: str | Sequence[str], words: bool = False) -> Distance

The edits that turn a into b, as a Distance.

a and b are two str, compared character by character, or word by word
when words is True (words are separated by blanks, tabs and line
breaks); or two lists of str, compared item by item.)");
}
