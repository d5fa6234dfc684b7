// The Python extension module _lumret: converts arguments, runs one engine
// entry function with the interpreter released, and shows the outcome as
// Python objects. No validation logic lives here.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "error.h"
#include "json.h"
#include "model.h"
#include "report.h"
#include "validation.h"

namespace {

using namespace lumret;
using report::FailureCategory;
using validation::ValidationProfile;

// ---------------------------------------------------------------------------
// The module's objects: made once per process and shared by every module
// object, so that a member or an error class from an earlier import stays
// valid after a re-import.

struct SharedObjects {
    // Raised for every engine error outcome, with the engine's message as its text; a null base
    // makes it an ordinary Exception subclass.
    PyObject* validation_error;
    // A BaseException subclass, so `except Exception` handlers do not swallow faults of this
    // module; raise_internal_fault falls back to SystemError while it is unset.
    PyObject* internal_fault;
    // The nine heap types, made from their specs in type_specs order; all but the limits type
    // refuse construction from Python.
    PyTypeObject* profile_type;
    PyTypeObject* category_type;
    PyTypeObject* limits_type;
    PyTypeObject* object_id_type;
    PyTypeObject* failure_type;
    PyTypeObject* counts_type;
    PyTypeObject* document_type;
    PyTypeObject* compliance_type;
    PyTypeObject* report_type;
    // One singleton member per enum value, indexed by that value, so a profile returned anywhere
    // is the very object of the class attribute with that name.
    PyObject* profiles[validation::profile_count];
    PyObject* categories[report::category_count];
    // The module-level functions that `__reduce__` names (see "Pickling").
    PyObject* restore_functions[9];
};

// Written once, under `shared_lock`, before `shared_ready` is set; only read
// afterwards. Every reader runs after a module execution has set it.
SharedObjects shared_objects{};
// Set with release order after every field is written and read with acquire order, so a thread
// that sees true also sees the fields.
std::atomic<bool> shared_ready{false};
// Serialises the first making of the shared objects among threads importing at the same time.
PyMutex shared_lock{};

// Always the one process-wide record; its fields are null until ensure_shared_objects has
// succeeded.
SharedObjects* shared() { return &shared_objects; }

// ---------------------------------------------------------------------------
// Small helpers

// Engine texts are bytes; Python sees them as text with ill-formed UTF-8
// replaced.
PyObject* new_text(std::string_view bytes) {
    // Goes through a std::string with U+FFFD replacements, so the UTF-8 decoder below does not
    // fail on engine bytes; an error here comes from allocation.
    const std::string text = json::lossy_utf8(bytes);
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

const char* bool_word(bool value) { return value ? "true" : "false"; }

// Adds "while processing '{name}'" to the error being raised. When adding
// the note fails the error is raised without it.
void add_note(const char* name) {
    // The raised exception is taken out of the error indicator, so the Python calls below run with
    // no error set; it is put back at the end whatever happens.
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return;
    PyObject* note = PyUnicode_FromFormat("while processing '%s'", name);
    if (note) {
        // Calls the exception's own add_note method, so the note shows under the traceback; a
        // failure of that call is cleared so the original error stays the one raised.
        PyObject* result = PyObject_CallMethod(exc, "add_note", "O", note);
        Py_DECREF(note);
        if (result)
            Py_DECREF(result);
        else
            PyErr_Clear();
    } else {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(exc);
}

void raise_not_instance(PyObject* object, const char* expected) {
    // Example: passing 5 as data gives "'int' object is not an instance of 'bytes'". If the name
    // lookup fails, that lookup's error is left raised instead.
    PyObject* name = PyType_GetQualName(Py_TYPE(object));
    if (!name) return;
    PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of '%s'", name, expected);
    Py_DECREF(name);
}

// Internal faults of the program never reach the interpreter as crashes:
// they are raised as the module's own BaseException subclass.
void raise_internal_fault(SharedObjects* state, const char* what) {
    // state is null while the shared objects are being made, and internal_fault may still be null
    // then, hence SystemError as the fallback.
    if (state && state->internal_fault)
        PyErr_SetString(state->internal_fault, what);
    else
        PyErr_SetString(PyExc_SystemError, what);
}

template <class F>
auto guarded(SharedObjects* state, F&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal_fault(state, e.what());
    } catch (...) {
        raise_internal_fault(state, "unknown internal fault");
    }
    using R = decltype(body());
    // Pointer results fail as nullptr and integer ones (int status, Py_hash_t) as -1, which the
    // interpreter reads as an error being set.
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return R(-1);
}

// SipHash-1-3 with both keys 0: the hash of members and compliance results
// is a pure function of their values.
uint64_t siphash13(const uint8_t* data, size_t length) {
    // With both keys 0 the initial state is the algorithm's four constants unchanged, since each
    // is XORed with a key word that is 0.
    uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
    uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
    // Rotates left by b bits; b is 13, 16, 17, 21 or 32 here, so neither shift is by 64.
    const auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    // One compression round: the fixed pattern of additions, rotations and XORs that mixes the
    // four state words.
    const auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    // Reads n bytes little-endian from `at`; n is 0 to 7 for the tail, giving 0 when nothing is
    // left.
    const auto load = [&](size_t at, size_t n) {
        uint64_t m = 0;
        for (size_t i = 0; i < n; ++i) m |= static_cast<uint64_t>(data[at + i]) << (8 * i);
        return m;
    };
    size_t at = 0;
    // Each full 8-byte block gets one round, the 1 of 1-3; the block goes into v3 before the round
    // and into v0 after it.
    for (; at + 8 <= length; at += 8) {
        const uint64_t m = load(at, 8);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // The last block holds the length's low byte in its top byte and the 0 to 7 leftover bytes
    // below. Example: 9 bytes leave one after the loop, so b is 9<<56 | data[8].
    const uint64_t b = (static_cast<uint64_t>(length) << 56) | load(at, length - at);
    v3 ^= b;
    round();
    v0 ^= b;
    // Finalisation: the 0xff constant into v2 and three rounds, the 3 of 1-3, then the four state
    // words folded into one.
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Converts the unsigned hash to the signed type: 0xFFFFFFFFFFFFFFFF, which would be -1, and
// 0xFFFFFFFFFFFFFFFE, already -2, both become -2, so no hash is ever -1; every other value keeps
// its bits.
Py_hash_t python_hash(uint64_t value) {
    // -1 means "error" to the interpreter.
    if (value >= 0xFFFFFFFFFFFFFFFEULL) return -2;
    return static_cast<Py_hash_t>(value);
}

// Hashes the number as 8 little-endian bytes, plus a ninth byte 0 or 1 when a flag is given.
// Example: profile 3 and compliant hash 03 00 00 00 00 00 00 00 01, while the bare profile member
// 3 hashes only the first eight bytes.
Py_hash_t hash_of(uint64_t number, std::optional<bool> flag) {
    uint8_t bytes[9];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(number >> (8 * i));
    size_t length = 8;
    if (flag) bytes[length++] = *flag ? 1 : 0;
    return python_hash(siphash13(bytes, length));
}

// ---------------------------------------------------------------------------
// Instances: a Python object header followed by one C++ value.

template <class T>
struct Box {
    // Must come first, and is the whole header, so a PyObject* to an instance is also a Box<T>*
    // and each spec's basicsize is sizeof(Box<T>).
    PyObject ob_base;
    T value;
};

template <class T>
T& value_of(PyObject* self) {
    // Precondition: self is an instance of a type whose spec used sizeof(Box<T>) for this same T;
    // the cast does not check it.
    return reinterpret_cast<Box<T>*>(self)->value;
}

template <class T>
PyObject* new_instance(PyTypeObject* type, T value) {
    // tp_alloc returns zeroed memory with the header set and a reference to the heap type taken;
    // the value is then built in place, since the allocator runs no C++ constructor.
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    new (&reinterpret_cast<Box<T>*>(self)->value) T(std::move(value));
    return self;
}

// == and != by value against the same type; no ordering.
template <class T>
PyObject* richcompare_by_value(PyObject* self, PyObject* other, int op) {
    // Another type or an ordering operator gives NotImplemented, so Python falls back to identity
    // for == and raises TypeError for <.
    if (!Py_IS_TYPE(other, Py_TYPE(self)) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
    const bool equal = value_of<T>(self) == value_of<T>(other);
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

template <class T>
void dealloc_instance(PyObject* self) {
    // Read before tp_free, because the type reference taken at allocation must be dropped last,
    // after the memory is gone.
    PyTypeObject* type = Py_TYPE(self);
    // Untracked first so the collector never visits a half-destroyed object.
    PyObject_GC_UnTrack(self);
    // The C++ value is destroyed explicitly because tp_free only releases the memory.
    value_of<T>(self).~T();
    type->tp_free(self);
    Py_DECREF(type);
}

// Instances refer to their heap type; visiting it lets the collector break
// the cycle type -> class attribute member -> type at shutdown.
int traverse_instance(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// Immutable types cannot gain attributes from Python, and DISALLOW_INSTANTIATION means instances
// come only from this module's C code; GC is needed for the traverse of each instance's type.
constexpr unsigned long record_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE |
                                       Py_TPFLAGS_DISALLOW_INSTANTIATION;

// ---------------------------------------------------------------------------
// Pickling, the reducing half. Pickle finds a class by its module and name,
// and ours are named builtins.X, where it cannot find them; so every object
// reduces to a module-level function `_restore_*` of _lumret and plain
// values: ints, bools, None, tuples, and texts as the bytes the engine
// holds (they need not be UTF-8). The restoring half is under "Pickling"
// below.

enum class Restore : size_t { Profile, Category, Limits, ObjectId, Failure, Counts, Document, Compliance, Report };
// Must equal the number of Restore values, the length of restore_functions and the entries of
// restore_defs before its sentinel.
constexpr size_t restore_count = 9;

// `(function, arguments)`; takes `arguments` over.
PyObject* reduce_to(Restore which, PyObject* arguments) {
    // A null here means building the arguments failed with an error set; that error is passed on.
    if (!arguments) return nullptr;
    // O adds a reference to the shared restore function; N takes over the arguments, which is why
    // the caller does not release them.
    return Py_BuildValue("(ON)", shared()->restore_functions[static_cast<size_t>(which)], arguments);
}

// Texts are pickled as bytes so that whatever the engine holds, UTF-8 or not, comes back
// unchanged.
PyObject* text_state(std::string_view text) {
    return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* object_id_state(const std::optional<model::PdfObjectId>& id) {
    // None stands for no identifier; otherwise the pair (object number, generation), as
    // restore_object_id reads it back.
    if (!id) Py_RETURN_NONE;
    return Py_BuildValue("(kk)", static_cast<unsigned long>(id->object_number),
                         static_cast<unsigned long>(id->generation));
}

PyObject* failure_state(const report::ValidationFailure& f) {
    // Tuple layout (rule id, category number, message, object id) must match what restore_failure
    // reads.
    return Py_BuildValue("(NiNN)", text_state(f.rule_id), static_cast<int>(f.category), text_state(f.message),
                         object_id_state(f.object_id));
}

// Layout (version bytes, encrypted, page count, object count), as restore_document reads it;
// report_reduce uses it too.
PyObject* document_state(std::string_view version, bool encrypted, uint64_t page_count, uint64_t object_count) {
    return Py_BuildValue("(NNKK)", text_state(version), PyBool_FromLong(encrypted),
                         static_cast<unsigned long long>(page_count), static_cast<unsigned long long>(object_count));
}

// Both enums reduce to their number alone; restoring hands back the existing member, so unpickling
// keeps identity.
PyObject* enum_reduce(PyObject* self, Restore which) {
    return reduce_to(which, Py_BuildValue("(i)", static_cast<int>(value_of<uint8_t>(self))));
}
// Both are METH_NOARGS methods, hence the unused second parameter.
PyObject* profile_reduce(PyObject* self, PyObject*) { return enum_reduce(self, Restore::Profile); }
PyObject* category_reduce(PyObject* self, PyObject*) { return enum_reduce(self, Restore::Category); }

PyMethodDef profile_methods[] = {
    {"__reduce__", profile_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef category_methods[] = {
    {"__reduce__", category_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// ValidationProfile and FailureCategory

constexpr std::array<const char*, validation::profile_count> profile_attributes{
    "PDF_A_1B", "PDF_A_1A", "PDF_A_2B", "PDF_A_2A", "PDF_A_2U", "PDF_A_3B", "PDF_A_3A",
    "PDF_A_3U", "PDF_A_4",  "PDF_A_4E", "PDF_A_4F", "PDF_UA_1", "PDF_UA_2",
};
constexpr std::array<const char*, report::category_count> category_attributes{
    "OPERATIONAL", "PARSER", "METADATA", "CONFORMANCE",
};

using EnumValue = uint8_t;

// Returns a new reference to the singleton; profile must be below profile_count, since the array
// is indexed without a check.
PyObject* profile_member(SharedObjects* state, ValidationProfile profile) {
    PyObject* member = state->profiles[static_cast<size_t>(profile)];
    return Py_NewRef(member);
}

// The same contract as profile_member, for failure categories.
PyObject* category_member(SharedObjects* state, FailureCategory category) {
    PyObject* member = state->categories[static_cast<size_t>(category)];
    return Py_NewRef(member);
}

PyObject* profile_repr(PyObject* self) {
    // Indexes the attribute names by the stored value, which make_members set equal to the
    // member's position, so the repr names the class attribute that holds it.
    return PyUnicode_FromFormat("ValidationProfile.%s", profile_attributes[value_of<EnumValue>(self)]);
}

PyObject* category_repr(PyObject* self) {
    return PyUnicode_FromFormat("FailureCategory.%s", category_attributes[value_of<EnumValue>(self)]);
}

// Equal members have equal values and so equal hashes, as == requires.
Py_hash_t enum_hash(PyObject* self) { return hash_of(value_of<EnumValue>(self), std::nullopt); }

// nb_int lets int(member) give the enum number; no nb_index slot is given, so members are not
// taken where an index is needed.
PyObject* enum_int(PyObject* self) { return PyLong_FromLong(value_of<EnumValue>(self)); }

PyType_Slot profile_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<EnumValue>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(profile_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(enum_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_by_value<EnumValue>)},
    {Py_nb_int, reinterpret_cast<void*>(enum_int)},
    {Py_tp_methods, profile_methods},
    {0, nullptr},
};
// Named builtins.X, so the class shows without a module prefix; that same name is why pickling
// goes through the _restore_* functions.
PyType_Spec profile_spec = {"builtins.ValidationProfile", sizeof(Box<EnumValue>), 0, record_flags, profile_slots};

PyType_Slot category_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<EnumValue>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(category_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(enum_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_by_value<EnumValue>)},
    {Py_nb_int, reinterpret_cast<void*>(enum_int)},
    {Py_tp_methods, category_methods},
    {0, nullptr},
};
PyType_Spec category_spec = {"builtins.FailureCategory", sizeof(Box<EnumValue>), 0, record_flags, category_slots};

// ---------------------------------------------------------------------------
// SafetyLimits: the one mutable class. Readers (getters, repr, validation
// calls) share a borrow; a setter takes it exclusively and fails at once
// instead of waiting.

struct Limits {
    // >0: that many shared borrows; -1: a setter is storing.
    std::atomic<int64_t> borrow{0};
    // In limit_names order; limits_from_fields, the repr and the pickled state all rely on it.
    std::array<uint64_t, 6> fields{};
};

// Keyword and property names, in field order.
constexpr std::array<const char*, 6> limit_names{
    "max_input_size",     "max_decoded_stream_size", "max_total_decoded_content_size",
    "max_object_count",   "max_reference_depth",     "max_xref_revisions",
};
constexpr std::array<const char*, 6> limit_default_names{
    "DEFAULT_MAX_INPUT_SIZE",   "DEFAULT_MAX_DECODED_STREAM_SIZE", "DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE",
    "DEFAULT_MAX_OBJECT_COUNT", "DEFAULT_MAX_REFERENCE_DEPTH",     "DEFAULT_MAX_XREF_REVISIONS",
};

// The defaults come from a default-built engine SafetyLimits, so the Python defaults cannot drift
// from the engine's.
std::array<uint64_t, 6> default_limit_fields() {
    const model::SafetyLimits d;
    return {d.max_input_size,   d.max_decoded_stream_size, d.max_total_decoded_content_size,
            d.max_object_count, d.max_reference_depth,     d.max_xref_revisions};
}

model::SafetyLimits limits_from_fields(const std::array<uint64_t, 6>& f) {
    model::SafetyLimits limits;
    limits.max_input_size = f[0];
    limits.max_decoded_stream_size = f[1];
    limits.max_total_decoded_content_size = f[2];
    limits.max_object_count = f[3];
    limits.max_reference_depth = f[4];
    limits.max_xref_revisions = f[5];
    return limits;
}

// compare_exchange_weak reloads `current` on failure, so a rival reader's increment just retries,
// while a setter's -1 ends the loop with RuntimeError; a spurious failure also just retries.
bool try_shared_borrow(Limits& limits) {
    int64_t current = limits.borrow.load(std::memory_order_acquire);
    while (current >= 0) {
        if (limits.borrow.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) return true;
    }
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return false;
}

// Only called for a borrow that try_shared_borrow granted.
void release_shared_borrow(Limits& limits) { limits.borrow.fetch_sub(1, std::memory_order_acq_rel); }

// Holds a shared borrow until the end of the scope.
class SharedBorrow {
public:
    SharedBorrow() = default;
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    ~SharedBorrow() {
        if (limits_) release_shared_borrow(*limits_);
    }
    // The object is remembered only once the borrow is granted, so the destructor releases exactly
    // what was taken and nothing after a failure.
    bool acquire(Limits& limits) {
        if (!try_shared_borrow(limits)) return false;
        limits_ = &limits;
        return true;
    }

private:
    Limits* limits_ = nullptr;
};

// An unsigned 64-bit value by the integer protocol: int directly, anything
// else through __index__.
std::optional<uint64_t> to_u64(PyObject* value) {
    // An int or subclass is used as is; anything else must supply __index__, so a float is refused
    // with TypeError.
    PyObject* number = PyLong_Check(value) ? Py_NewRef(value) : PyNumber_Index(value);
    if (!number) return std::nullopt;
    // Negative values raise OverflowError, as do values of 2**64 and more.
    const unsigned long long converted = PyLong_AsUnsignedLongLong(number);
    Py_DECREF(number);
    // A result of -1 is also the valid value 2**64-1, so only a set error marks failure.
    if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
    return static_cast<uint64_t>(converted);
}

// Picks the verb of CPython-style messages: 1 was, 0 or 2 were.
const char* was_were(Py_ssize_t n) { return n == 1 ? "was" : "were"; }

// Keyword-only construction: unknown names fail, None or an absent keyword keeps the default, and
// every other value goes through to_u64. Example: SafetyLimits(max_object_count=10) keeps five
// defaults and sets the fourth field to 10.
PyObject* limits_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded(shared(), [&]() -> PyObject* {
        // Positional arguments are refused as CPython refuses them for keyword-only parameters, so
        // SafetyLimits(5) raises TypeError.
        const Py_ssize_t positional = PyTuple_GET_SIZE(args);
        if (positional > 0) {
            PyErr_Format(PyExc_TypeError, "SafetyLimits.__new__() takes 0 positional arguments but %zd %s given",
                         positional, was_were(positional));
            return nullptr;
        }
        // Borrowed references from kwargs, which lives for the whole call; null means not given.
        std::array<PyObject*, 6> given{};
        if (kwargs) {
            Py_ssize_t pos = 0;
            PyObject *key, *value;
            while (PyDict_Next(kwargs, &pos, &key, &value)) {
                // A key that cannot be read as UTF-8 is treated as unknown: its error is cleared
                // and replaced by the unexpected-keyword TypeError.
                const char* name = PyUnicode_AsUTF8(key);
                if (!name) PyErr_Clear();
                size_t index = limit_names.size();
                for (size_t i = 0; name && i < limit_names.size(); ++i)
                    if (std::strcmp(name, limit_names[i]) == 0) index = i;
                if (index == limit_names.size()) {
                    PyErr_Format(PyExc_TypeError, "SafetyLimits.__new__() got an unexpected keyword argument '%U'",
                                 key);
                    return nullptr;
                }
                given[index] = value;
            }
        }
        std::array<uint64_t, 6> fields = default_limit_fields();
        // Values are converted in field order, not keyword order, so of two bad values the one
        // earlier in limit_names is reported.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!given[i] || given[i] == Py_None) continue;
            const auto converted = to_u64(given[i]);
            if (!converted) {
                // The note names the field, so a bad value shows "while processing
                // 'max_object_count'".
                add_note(limit_names[i]);
                return nullptr;
            }
            fields[i] = *converted;
        }
        // Allocated only after every value has converted, so a failure leaves no half-built object
        // to destroy.
        PyObject* self = type->tp_alloc(type, 0);
        if (!self) return nullptr;
        // Placement-new gives a borrow count of 0 and zero fields before the converted ones are
        // copied in.
        Limits* stored = new (&value_of<Limits>(self)) Limits();
        stored->fields = fields;
        return self;
    });
}

// The closure carries the field index set by LIMIT_PROPERTY; the read holds a shared borrow, so a
// setter on another thread cannot interleave with it.
PyObject* limits_get(PyObject* self, void* closure) {
    Limits& limits = value_of<Limits>(self);
    SharedBorrow borrow;
    if (!borrow.acquire(limits)) return nullptr;
    return PyLong_FromUnsignedLongLong(limits.fields[reinterpret_cast<uintptr_t>(closure)]);
}

// Conversion runs before the exclusive borrow, so Python code run by __index__ never meets a -1
// count on this object.
int limits_set(PyObject* self, PyObject* value, void* closure) {
    const size_t index = reinterpret_cast<uintptr_t>(closure);
    // A null value means `del obj.attr`, which is refused.
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "property has no deleter");
        return -1;
    }
    const auto converted = to_u64(value);
    if (!converted) {
        add_note(limit_names[index]);
        return -1;
    }
    Limits& limits = value_of<Limits>(self);
    int64_t expected = 0;
    // Only a count of exactly 0 can become -1, so any reader, a validation call using these limits
    // on another thread included, makes the set raise RuntimeError.
    if (!limits.borrow.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return -1;
    }
    limits.fields[index] = *converted;
    // Storing 0 ends the exclusive borrow, with release order so the next reader sees the new
    // field.
    limits.borrow.store(0, std::memory_order_release);
    return 0;
}

PyObject* limits_repr(PyObject* self) {
    Limits& limits = value_of<Limits>(self);
    SharedBorrow borrow;
    if (!borrow.acquire(limits)) return nullptr;
    // All six fields are read under one borrow, so the repr cannot mix values from before and
    // after a set.
    const auto& f = limits.fields;
    return PyUnicode_FromFormat(
        "SafetyLimits(max_input_size=%llu, max_decoded_stream_size=%llu, max_total_decoded_content_size=%llu, "
        "max_object_count=%llu, max_reference_depth=%llu, max_xref_revisions=%llu)",
        static_cast<unsigned long long>(f[0]), static_cast<unsigned long long>(f[1]),
        static_cast<unsigned long long>(f[2]), static_cast<unsigned long long>(f[3]),
        static_cast<unsigned long long>(f[4]), static_cast<unsigned long long>(f[5]));
}

// Each property gets its index as the closure pointer, read back by limits_get and limits_set.
#define LIMIT_PROPERTY(i) \
    {limit_names[i], limits_get, limits_set, nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(i))}
PyGetSetDef limits_getset[] = {
    LIMIT_PROPERTY(0), LIMIT_PROPERTY(1), LIMIT_PROPERTY(2), LIMIT_PROPERTY(3), LIMIT_PROPERTY(4), LIMIT_PROPERTY(5),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef LIMIT_PROPERTY

// The six values are read under a shared borrow, so the pickled state is one consistent snapshot.
PyObject* limits_reduce(PyObject* self, PyObject*) {
    Limits& limits = value_of<Limits>(self);
    SharedBorrow borrow;
    if (!borrow.acquire(limits)) return nullptr;
    const auto& f = limits.fields;
    return reduce_to(Restore::Limits,
                     Py_BuildValue("(KKKKKK)", static_cast<unsigned long long>(f[0]), static_cast<unsigned long long>(f[1]),
                                   static_cast<unsigned long long>(f[2]), static_cast<unsigned long long>(f[3]),
                                   static_cast<unsigned long long>(f[4]), static_cast<unsigned long long>(f[5])));
}

PyMethodDef limits_methods[] = {
    {"__reduce__", limits_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot limits_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(limits_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Limits>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(limits_repr)},
    {Py_tp_getset, limits_getset},
    {Py_tp_methods, limits_methods},
    {Py_tp_doc, const_cast<char*>(
                    "SafetyLimits(*, max_input_size=None, max_decoded_stream_size=None, "
                    "max_total_decoded_content_size=None, max_object_count=None, max_reference_depth=None, "
                    "max_xref_revisions=None)\n--\n\n")},
    {0, nullptr},
};
// Unlike the record types, this one allows construction from Python, through limits_new.
PyType_Spec limits_spec = {"builtins.SafetyLimits", sizeof(Box<Limits>), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE, limits_slots};

// ---------------------------------------------------------------------------
// PdfObjectId

PyObject* object_id_number(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(value_of<model::PdfObjectId>(self).object_number);
}
PyObject* object_id_generation(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(value_of<model::PdfObjectId>(self).generation);
}
PyObject* object_id_repr(PyObject* self) {
    const auto& id = value_of<model::PdfObjectId>(self);
    return PyUnicode_FromFormat("PdfObjectId(%lu, %lu)", static_cast<unsigned long>(id.object_number),
                                static_cast<unsigned long>(id.generation));
}

PyGetSetDef object_id_getset[] = {
    {"object_number", object_id_number, nullptr, nullptr, nullptr},
    {"generation", object_id_generation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyObject* object_id_reduce(PyObject* self, PyObject*) {
    return reduce_to(Restore::ObjectId, object_id_state(value_of<model::PdfObjectId>(self)));
}

PyMethodDef object_id_methods[] = {
    {"__reduce__", object_id_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot object_id_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<model::PdfObjectId>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(object_id_repr)},
    {Py_tp_getset, object_id_getset},
    {Py_tp_methods, object_id_methods},
    {0, nullptr},
};
PyType_Spec object_id_spec = {"builtins.PdfObjectId", sizeof(Box<model::PdfObjectId>), 0, record_flags,
                              object_id_slots};

// ---------------------------------------------------------------------------
// PdfDocument: the short summary of the document model.

struct DocumentSummary {
    // Held as the engine's bytes; the getter and repr repair ill-formed UTF-8, while pickling
    // keeps them raw.
    std::string version;
    bool encrypted = false;
    uint64_t page_count = 0;
    uint64_t object_count = 0;
};

PyObject* document_version(PyObject* self, void*) { return new_text(value_of<DocumentSummary>(self).version); }
PyObject* document_encrypted(PyObject* self, void*) {
    return PyBool_FromLong(value_of<DocumentSummary>(self).encrypted);
}
PyObject* document_page_count(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(value_of<DocumentSummary>(self).page_count);
}
PyObject* document_object_count(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(value_of<DocumentSummary>(self).object_count);
}
PyObject* document_repr(PyObject* self) {
    return guarded(shared(), [&]() -> PyObject* {
        const auto& d = value_of<DocumentSummary>(self);
        // guarded because building the std::string can throw, and bad_alloc then becomes
        // MemoryError.
        const std::string text = "PdfDocument(version=" + report::quoted_literal(d.version) +
                                 ", encrypted=" + bool_word(d.encrypted) + ", page_count=" +
                                 std::to_string(d.page_count) + ", object_count=" + std::to_string(d.object_count) +
                                 ")";
        return new_text(text);
    });
}

// No setters: every attribute is read-only, as for all record types.
PyGetSetDef document_getset[] = {
    {"version", document_version, nullptr, nullptr, nullptr},
    {"encrypted", document_encrypted, nullptr, nullptr, nullptr},
    {"page_count", document_page_count, nullptr, nullptr, nullptr},
    {"object_count", document_object_count, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Layout from document_state, shared with report_reduce.
PyObject* document_reduce(PyObject* self, PyObject*) {
    const auto& d = value_of<DocumentSummary>(self);
    return reduce_to(Restore::Document, document_state(d.version, d.encrypted, d.page_count, d.object_count));
}

PyMethodDef document_methods[] = {
    {"__reduce__", document_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot document_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<DocumentSummary>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(document_repr)},
    {Py_tp_getset, document_getset},
    {Py_tp_methods, document_methods},
    {0, nullptr},
};
PyType_Spec document_spec = {"builtins.PdfDocument", sizeof(Box<DocumentSummary>), 0, record_flags,
                             document_slots};

// ---------------------------------------------------------------------------
// ValidationFailure

using Failure = report::ValidationFailure;

PyObject* failure_rule_id(PyObject* self, void*) {
    // guarded since the UTF-8 repair allocates and may throw.
    return guarded(shared(), [&] { return new_text(value_of<Failure>(self).rule_id); });
}
PyObject* failure_message(PyObject* self, void*) {
    return guarded(shared(), [&] { return new_text(value_of<Failure>(self).message); });
}
PyObject* failure_object_id(PyObject* self, void*) {
    const auto& id = value_of<Failure>(self).object_id;
    if (!id) Py_RETURN_NONE;
    // A fresh PdfObjectId instance on every read; PdfObjectId has no value comparison, so two
    // reads give distinct objects that compare unequal.
    return new_instance(shared()->object_id_type, *id);
}
PyObject* failure_category(PyObject* self, void*) {
    // Returns the shared category member, so an identity test against FailureCategory.X works.
    return category_member(shared(), value_of<Failure>(self).category);
}
// The repr leaves out the object identifier.
PyObject* failure_repr(PyObject* self) {
    return guarded(shared(), [&] {
        const Failure& f = value_of<Failure>(self);
        const std::string text = "ValidationFailure(rule_id=" + report::quoted_literal(f.rule_id) +
                                 ", category=" + std::string(report::category_name(f.category)) +
                                 ", message=" + report::quoted_literal(f.message) + ")";
        return new_text(text);
    });
}

PyGetSetDef failure_getset[] = {
    {"rule_id", failure_rule_id, nullptr, nullptr, nullptr},
    {"message", failure_message, nullptr, nullptr, nullptr},
    {"object_id", failure_object_id, nullptr, nullptr, nullptr},
    {"category", failure_category, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyObject* failure_reduce(PyObject* self, PyObject*) {
    return guarded(shared(), [&] { return reduce_to(Restore::Failure, failure_state(value_of<Failure>(self))); });
}

PyMethodDef failure_methods[] = {
    {"__reduce__", failure_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot failure_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Failure>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(failure_repr)},
    {Py_tp_getset, failure_getset},
    {Py_tp_methods, failure_methods},
    {0, nullptr},
};
PyType_Spec failure_spec = {"builtins.ValidationFailure", sizeof(Box<Failure>), 0, record_flags, failure_slots};

// ---------------------------------------------------------------------------
// ValidationCounts

using Counts = report::ValidationCounts;

PyObject* counts_total(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(value_of<Counts>(self).total); }
PyObject* counts_passed(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(value_of<Counts>(self).passed); }
PyObject* counts_failed(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(value_of<Counts>(self).failed); }
PyObject* counts_repr(PyObject* self) {
    const Counts& c = value_of<Counts>(self);
    return PyUnicode_FromFormat("ValidationCounts(total=%llu, passed=%llu, failed=%llu)",
                                static_cast<unsigned long long>(c.total), static_cast<unsigned long long>(c.passed),
                                static_cast<unsigned long long>(c.failed));
}

PyGetSetDef counts_getset[] = {
    {"total", counts_total, nullptr, nullptr, nullptr},
    {"passed", counts_passed, nullptr, nullptr, nullptr},
    {"failed", counts_failed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Layout (total, passed, failed), as restore_counts reads it; report_reduce embeds it too.
PyObject* counts_state(const Counts& c) {
    return Py_BuildValue("(KKK)", static_cast<unsigned long long>(c.total), static_cast<unsigned long long>(c.passed),
                         static_cast<unsigned long long>(c.failed));
}

PyObject* counts_reduce(PyObject* self, PyObject*) {
    return reduce_to(Restore::Counts, counts_state(value_of<Counts>(self)));
}

PyMethodDef counts_methods[] = {
    {"__reduce__", counts_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot counts_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Counts>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(counts_repr)},
    {Py_tp_getset, counts_getset},
    {Py_tp_methods, counts_methods},
    {0, nullptr},
};
PyType_Spec counts_spec = {"builtins.ValidationCounts", sizeof(Box<Counts>), 0, record_flags, counts_slots};

// ---------------------------------------------------------------------------
// ComplianceResult

using Compliance = validation::ComplianceResult;

PyObject* compliance_profile(PyObject* self, void*) {
    return profile_member(shared(), value_of<Compliance>(self).profile);
}
PyObject* compliance_is_compliant(PyObject* self, void*) {
    return PyBool_FromLong(value_of<Compliance>(self).is_compliant);
}
PyObject* compliance_repr(PyObject* self) {
    return guarded(shared(), [&] {
        const Compliance& c = value_of<Compliance>(self);
        // Copied to a std::string so %s gets a null-terminated string rather than a bare view.
        const std::string profile(validation::value_name(c.profile));
        return PyUnicode_FromFormat("ComplianceResult(profile=%s, is_compliant=%s)", profile.c_str(),
                                    bool_word(c.is_compliant));
    });
}
// Hashes (profile, flag), so the hash agrees with the by-value ==: equal results hash alike, and a
// result hashes other input than its bare profile member.
Py_hash_t compliance_hash(PyObject* self) {
    const Compliance& c = value_of<Compliance>(self);
    return hash_of(static_cast<uint64_t>(c.profile), c.is_compliant);
}

PyGetSetDef compliance_getset[] = {
    {"profile", compliance_profile, nullptr, nullptr, nullptr},
    {"is_compliant", compliance_is_compliant, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyObject* compliance_reduce(PyObject* self, PyObject*) {
    const Compliance& c = value_of<Compliance>(self);
    // Layout (profile number, is_compliant), as restore_compliance_function reads it.
    return reduce_to(Restore::Compliance,
                     Py_BuildValue("(iN)", static_cast<int>(c.profile), PyBool_FromLong(c.is_compliant)));
}

PyMethodDef compliance_methods[] = {
    {"__reduce__", compliance_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot compliance_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Compliance>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(compliance_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(richcompare_by_value<Compliance>)},
    {Py_tp_hash, reinterpret_cast<void*>(compliance_hash)},
    {Py_tp_getset, compliance_getset},
    {Py_tp_methods, compliance_methods},
    {0, nullptr},
};
PyType_Spec compliance_spec = {"builtins.ComplianceResult", sizeof(Box<Compliance>), 0, record_flags,
                               compliance_slots};

// ---------------------------------------------------------------------------
// ValidationReport: owns one engine report, moved in; views are made anew on
// every read.

using Report = report::ValidationReport;

PyObject* report_profile(PyObject* self, void*) {
    return profile_member(shared(), value_of<Report>(self).profile);
}
PyObject* report_is_compliant(PyObject* self, void*) { return PyBool_FromLong(value_of<Report>(self).is_compliant); }
PyObject* report_preliminary(PyObject* self, void*) { return PyBool_FromLong(value_of<Report>(self).preliminary); }
PyObject* report_checks(PyObject* self, void*) {
    return new_instance(shared()->counts_type, value_of<Report>(self).checks);
}
PyObject* report_document(PyObject* self, void*) {
    return guarded(shared(), [&]() -> PyObject* {
        const auto& document = value_of<Report>(self).document;
        if (!document) Py_RETURN_NONE;
        // Only four fields of the engine's document are copied; the rest of the document model is
        // not reachable from Python.
        DocumentSummary summary{document->version, document->encrypted, document->page_count,
                                document->object_count};
        return new_instance(shared()->document_type, std::move(summary));
    });
}
PyObject* report_failures(PyObject* self, void*) {
    SharedObjects* state = shared();
    return guarded(state, [&]() -> PyObject* {
        const std::vector<Failure> failures = value_of<Report>(self).failures;
        // PyList_New leaves every slot null, so on a failure the partly filled list can be
        // released as is; SET_ITEM takes over each item.
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(failures.size()));
        if (!list) return nullptr;
        for (size_t i = 0; i < failures.size(); ++i) {
            // Each failure is copied into its own instance, so the list can outlive or change
            // apart from the report.
            PyObject* item = new_instance(state->failure_type, failures[i]);
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
        return list;
    });
}

PyObject* report_has_operational_failure(PyObject* self, PyObject*) {
    return PyBool_FromLong(report::has_operational_failure(value_of<Report>(self)));
}
PyObject* report_exit_code(PyObject* self, PyObject*) {
    return PyLong_FromLong(report::exit_code(value_of<Report>(self)));
}
PyObject* report_to_json(PyObject* self, PyObject*) {
    return guarded(shared(), [&]() -> PyObject* {
        // json_report turns the report into the JSON record; a serialise error, which comes from
        // texts that are not UTF-8, becomes ValueError with the writer's message.
        auto text = json::serialise(report::json_report(value_of<Report>(self)));
        if (!text) {
            PyObject* message = new_text(text.error());
            if (!message) return nullptr;
            PyErr_SetObject(PyExc_ValueError, message);
            Py_DECREF(message);
            return nullptr;
        }
        return PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size()));
    });
}
PyObject* report_str(PyObject* self) {
    // str() gives the engine's text form, while repr() gives the short summary below.
    return guarded(shared(), [&] { return new_text(report::text_form(value_of<Report>(self))); });
}
PyObject* report_repr(PyObject* self) {
    return guarded(shared(), [&] {
        const Report& r = value_of<Report>(self);
        const std::string profile(validation::value_name(r.profile));
        // The repr shows the number of failures, not the failures themselves.
        return PyUnicode_FromFormat("ValidationReport(profile=%s, is_compliant=%s, failures=%zu)", profile.c_str(),
                                    bool_word(r.is_compliant), r.failures.size());
    });
}

PyGetSetDef report_getset[] = {
    {"profile", report_profile, nullptr, nullptr, nullptr},
    {"is_compliant", report_is_compliant, nullptr, nullptr, nullptr},
    {"preliminary", report_preliminary, nullptr, nullptr, nullptr},
    {"checks", report_checks, nullptr, nullptr, nullptr},
    {"document", report_document, nullptr, nullptr, nullptr},
    {"failures", report_failures, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Layout (profile number, is_compliant, preliminary, counts, path or None, document or None,
// failures tuple), in the order restore_report_function reads it.
PyObject* report_reduce(PyObject* self, PyObject*) {
    return guarded(shared(), [&]() -> PyObject* {
        const Report& r = value_of<Report>(self);
        // Each failure becomes its state tuple; unset slots are null, so releasing the tuple after
        // a failure touches only the items already set.
        PyObject* failures = PyTuple_New(static_cast<Py_ssize_t>(r.failures.size()));
        if (!failures) return nullptr;
        for (size_t i = 0; i < r.failures.size(); ++i) {
            PyObject* item = failure_state(r.failures[i]);
            if (!item) {
                Py_DECREF(failures);
                return nullptr;
            }
            PyTuple_SET_ITEM(failures, static_cast<Py_ssize_t>(i), item);
        }
        // The path, when present, is kept as raw bytes like every engine text.
        PyObject* path = r.source_path ? text_state(*r.source_path) : Py_NewRef(Py_None);
        PyObject* document = r.document ? document_state(r.document->version, r.document->encrypted,
                                                         r.document->page_count, r.document->object_count)
                                        : Py_NewRef(Py_None);
        // Py_BuildValue releases the "N" items even when it fails.
        return reduce_to(Restore::Report,
                         Py_BuildValue("(iNNNNNN)", static_cast<int>(r.profile), PyBool_FromLong(r.is_compliant),
                                       PyBool_FromLong(r.preliminary), counts_state(r.checks), path, document,
                                       failures));
    });
}

// Each docstring head, name(...) followed by -- and a blank line, becomes the method's
// __text_signature__.
PyMethodDef report_methods[] = {
    {"has_operational_failure", report_has_operational_failure, METH_NOARGS,
     "has_operational_failure($self)\n--\n\n"},
    {"exit_code", report_exit_code, METH_NOARGS, "exit_code($self)\n--\n\n"},
    {"to_json", report_to_json, METH_NOARGS, "to_json($self)\n--\n\n"},
    {"__reduce__", report_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyType_Slot report_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Report>)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse_instance)},
    {Py_tp_repr, reinterpret_cast<void*>(report_repr)},
    {Py_tp_str, reinterpret_cast<void*>(report_str)},
    {Py_tp_getset, report_getset},
    {Py_tp_methods, report_methods},
    {0, nullptr},
};
PyType_Spec report_spec = {"builtins.ValidationReport", sizeof(Box<Report>), 0, record_flags, report_slots};

// ---------------------------------------------------------------------------
// Pickling, the restoring half: the functions `_restore_*` of the module,
// which rebuild an object from the values its `__reduce__` gave. They are
// reachable by anyone, so every value is checked and a bad one raises
// TypeError, ValueError or OverflowError.

bool restore_u64(PyObject* value, uint64_t& out) {
    // PyLong_Check admits int subclasses, bool among them; the value then goes through to_u64, so
    // a negative or too large int raises OverflowError.
    if (!PyLong_Check(value)) {
        raise_not_instance(value, "int");
        return false;
    }
    const auto converted = to_u64(value);
    if (!converted) return false;
    out = *converted;
    return true;
}

// The bound is exclusive. Example: 65536 as a generation raises ValueError "65536 is not a 16-bit
// generation".
bool restore_bounded(PyObject* value, uint64_t bound, const char* what, uint64_t& out) {
    if (!restore_u64(value, out)) return false;
    if (out >= bound) {
        PyErr_Format(PyExc_ValueError, "%llu is not a %s", static_cast<unsigned long long>(out), what);
        return false;
    }
    return true;
}

bool restore_bool(PyObject* value, bool& out) {
    if (!PyBool_Check(value)) {
        raise_not_instance(value, "bool");
        return false;
    }
    // Only the two bool singletons pass the check, so comparing with Py_True is enough.
    out = value == Py_True;
    return true;
}

bool restore_text(PyObject* value, std::string& out) {
    if (!PyBytes_Check(value)) {
        raise_not_instance(value, "bytes");
        return false;
    }
    // The bytes are taken as they are, with no UTF-8 check, matching text_state.
    out.assign(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value)));
    return true;
}

// A tuple of exactly `size` items.
bool restore_tuple(PyObject* value, Py_ssize_t size, const char* what) {
    if (!PyTuple_Check(value)) {
        raise_not_instance(value, "tuple");
        return false;
    }
    // Example: three values for an object identifier raise ValueError "an object identifier needs
    // 2 values, not 3".
    if (PyTuple_GET_SIZE(value) != size) {
        PyErr_Format(PyExc_ValueError, "%s needs %zd values, not %zd", what, size, PyTuple_GET_SIZE(value));
        return false;
    }
    return true;
}

bool restore_object_id(PyObject* value, model::PdfObjectId& out) {
    uint64_t number = 0, generation = 0;
    if (!restore_tuple(value, 2, "an object identifier")) return false;
    if (!restore_bounded(PyTuple_GET_ITEM(value, 0), uint64_t{1} << 32, "32-bit object number", number) ||
        !restore_bounded(PyTuple_GET_ITEM(value, 1), uint64_t{1} << 16, "16-bit generation", generation))
        return false;
    // The bounds above ensure both narrowing casts keep the value.
    out = {static_cast<uint32_t>(number), static_cast<uint16_t>(generation)};
    return true;
}

bool restore_failure(PyObject* value, Failure& out) {
    uint64_t category = 0;
    if (!restore_tuple(value, 4, "a failure")) return false;
    if (!restore_text(PyTuple_GET_ITEM(value, 0), out.rule_id) ||
        !restore_bounded(PyTuple_GET_ITEM(value, 1), report::category_count, "FailureCategory number", category) ||
        !restore_text(PyTuple_GET_ITEM(value, 2), out.message))
        return false;
    // The cast is in range because the bound above is category_count.
    out.category = static_cast<FailureCategory>(category);
    PyObject* id = PyTuple_GET_ITEM(value, 3);
    // Cleared first so that a None fourth value always yields no identifier, whatever `out` held.
    out.object_id.reset();
    if (id == Py_None) return true;
    model::PdfObjectId restored;
    if (!restore_object_id(id, restored)) return false;
    out.object_id = restored;
    return true;
}

// Each step runs only if the one before succeeded; `out` may be partly written on failure, and
// callers then discard it.
bool restore_counts(PyObject* value, Counts& out) {
    return restore_tuple(value, 3, "the counts") && restore_u64(PyTuple_GET_ITEM(value, 0), out.total) &&
           restore_u64(PyTuple_GET_ITEM(value, 1), out.passed) && restore_u64(PyTuple_GET_ITEM(value, 2), out.failed);
}

bool restore_document(PyObject* value, DocumentSummary& out) {
    return restore_tuple(value, 4, "a document") && restore_text(PyTuple_GET_ITEM(value, 0), out.version) &&
           restore_bool(PyTuple_GET_ITEM(value, 1), out.encrypted) &&
           restore_u64(PyTuple_GET_ITEM(value, 2), out.page_count) &&
           restore_u64(PyTuple_GET_ITEM(value, 3), out.object_count);
}

// Takes exactly one argument, the number __reduce__ gave; METH_VARARGS hands it over as a tuple.
PyObject* restore_profile_function(PyObject*, PyObject* args) {
    uint64_t number = 0;
    if (!restore_tuple(args, 1, "_restore_profile()") ||
        !restore_bounded(PyTuple_GET_ITEM(args, 0), validation::profile_count, "ValidationProfile number", number))
        return nullptr;
    // Returns the existing member, so an unpickled profile is the very object ValidationProfile.X.
    return profile_member(shared(), static_cast<ValidationProfile>(number));
}

PyObject* restore_category_function(PyObject*, PyObject* args) {
    uint64_t number = 0;
    if (!restore_tuple(args, 1, "_restore_category()") ||
        !restore_bounded(PyTuple_GET_ITEM(args, 0), report::category_count, "FailureCategory number", number))
        return nullptr;
    return category_member(shared(), static_cast<FailureCategory>(number));
}

PyObject* restore_limits_function(PyObject*, PyObject* args) {
    SharedObjects* state = shared();
    return guarded(state, [&]() -> PyObject* {
        std::array<uint64_t, 6> fields{};
        // No defaults apply here: all six values must be present, unlike in limits_new.
        if (!restore_tuple(args, 6, "_restore_safety_limits()")) return nullptr;
        for (size_t i = 0; i < fields.size(); ++i)
            if (!restore_u64(PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i)), fields[i])) return nullptr;
        PyTypeObject* type = state->limits_type;
        // Built directly, as limits_new builds it, because tp_new takes keywords only and this
        // function receives a tuple.
        PyObject* self = type->tp_alloc(type, 0);
        if (!self) return nullptr;
        new (&value_of<Limits>(self)) Limits();
        value_of<Limits>(self).fields = fields;
        return self;
    });
}

// args itself is the (number, generation) pair, checked like the identifier inside a failure.
PyObject* restore_object_id_function(PyObject*, PyObject* args) {
    model::PdfObjectId id;
    if (!restore_object_id(args, id)) return nullptr;
    return new_instance(shared()->object_id_type, id);
}

// guarded because copying the texts into std::string can throw bad_alloc.
PyObject* restore_failure_function(PyObject*, PyObject* args) {
    SharedObjects* state = shared();
    return guarded(state, [&]() -> PyObject* {
        Failure failure;
        if (!restore_failure(args, failure)) return nullptr;
        return new_instance(state->failure_type, std::move(failure));
    });
}

PyObject* restore_counts_function(PyObject*, PyObject* args) {
    Counts counts;
    if (!restore_counts(args, counts)) return nullptr;
    return new_instance(shared()->counts_type, counts);
}

PyObject* restore_document_function(PyObject*, PyObject* args) {
    SharedObjects* state = shared();
    return guarded(state, [&]() -> PyObject* {
        DocumentSummary document;
        if (!restore_document(args, document)) return nullptr;
        return new_instance(state->document_type, std::move(document));
    });
}

PyObject* restore_compliance_function(PyObject*, PyObject* args) {
    uint64_t profile = 0;
    bool compliant = false;
    if (!restore_tuple(args, 2, "_restore_compliance_result()") ||
        !restore_bounded(PyTuple_GET_ITEM(args, 0), validation::profile_count, "ValidationProfile number", profile) ||
        !restore_bool(PyTuple_GET_ITEM(args, 1), compliant))
        return nullptr;
    return new_instance(shared()->compliance_type, Compliance{static_cast<ValidationProfile>(profile), compliant});
}

PyObject* restore_report_function(PyObject*, PyObject* args) {
    SharedObjects* state = shared();
    return guarded(state, [&]() -> PyObject* {
        // All seven values are checked before the instance is made; any bad one raises, and the
        // partly filled report is simply destroyed.
        Report report;
        uint64_t profile = 0;
        if (!restore_tuple(args, 7, "_restore_report()") ||
            !restore_bounded(PyTuple_GET_ITEM(args, 0), validation::profile_count, "ValidationProfile number",
                             profile) ||
            !restore_bool(PyTuple_GET_ITEM(args, 1), report.is_compliant) ||
            !restore_bool(PyTuple_GET_ITEM(args, 2), report.preliminary) ||
            !restore_counts(PyTuple_GET_ITEM(args, 3), report.checks))
            return nullptr;
        report.profile = static_cast<ValidationProfile>(profile);
        // None means the report had no source path; otherwise the path comes back as raw bytes.
        PyObject* path = PyTuple_GET_ITEM(args, 4);
        if (path != Py_None) {
            std::string text;
            if (!restore_text(path, text)) return nullptr;
            report.source_path = std::move(text);
        }
        PyObject* document = PyTuple_GET_ITEM(args, 5);
        if (document != Py_None) {
            // The report shows these four facts of its document and nothing else.
            DocumentSummary summary;
            if (!restore_document(document, summary)) return nullptr;
            // Only these four fields are set; every other field of the restored document keeps its
            // default.
            model::PdfDocument model;
            model.version = std::move(summary.version);
            model.encrypted = summary.encrypted;
            model.page_count = summary.page_count;
            model.object_count = summary.object_count;
            report.document = std::make_shared<const model::PdfDocument>(std::move(model));
        }
        // Only a tuple is accepted here; a list is refused.
        PyObject* failures = PyTuple_GET_ITEM(args, 6);
        if (!PyTuple_Check(failures)) {
            raise_not_instance(failures, "tuple");
            return nullptr;
        }
        // Sized first so each failure is restored in place; the length comes from a tuple and so
        // is never negative.
        report.failures.resize(static_cast<size_t>(PyTuple_GET_SIZE(failures)));
        for (size_t i = 0; i < report.failures.size(); ++i)
            if (!restore_failure(PyTuple_GET_ITEM(failures, static_cast<Py_ssize_t>(i)), report.failures[i]))
                return nullptr;
        // The report is moved into the instance, as outcome_to_python does.
        return new_instance(state->report_type, std::move(report));
    });
}

// In the order of `Restore`.
PyMethodDef restore_defs[restore_count + 1] = {
    {"_restore_profile", restore_profile_function, METH_VARARGS, nullptr},
    {"_restore_category", restore_category_function, METH_VARARGS, nullptr},
    {"_restore_safety_limits", restore_limits_function, METH_VARARGS, nullptr},
    {"_restore_object_id", restore_object_id_function, METH_VARARGS, nullptr},
    {"_restore_failure", restore_failure_function, METH_VARARGS, nullptr},
    {"_restore_counts", restore_counts_function, METH_VARARGS, nullptr},
    {"_restore_document", restore_document_function, METH_VARARGS, nullptr},
    {"_restore_compliance_result", restore_compliance_function, METH_VARARGS, nullptr},
    {"_restore_report", restore_report_function, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// The validation functions

// The parameters of one function: the positional-or-keyword ones first (the
// first of them required), then the keyword-only ones.
struct Parameters {
    // Parameter names in binding order; out[i] in bind_arguments holds the value for names[i].
    std::array<const char*, 4> names;
    // How many may be passed by position; the rest are keyword-only.
    size_t positional;
    size_t count;
};

// Binds vectorcall arguments to `parameters` with the messages of a Python
// signature such as "(first, profile=None, limits=None, *, default_profile=None)".
bool bind_arguments(const char* function, const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames, std::array<PyObject*, 4>& out) {
    // PyVectorcall_NARGS strips the offset flag bit that vectorcall callers may set in nargs.
    const Py_ssize_t positional = PyVectorcall_NARGS(nargs);
    // Example: validate_pdf('a.pdf', None, None, None) gives "validate_pdf() takes from 1 to 3
    // positional arguments but 4 were given".
    if (positional > static_cast<Py_ssize_t>(parameters.positional)) {
        PyErr_Format(PyExc_TypeError, "%s() takes from 1 to %zu positional arguments but %zd %s given", function,
                     parameters.positional, positional, was_were(positional));
        return false;
    }
    // `out` must come in all null; positional values fill the first slots.
    for (Py_ssize_t i = 0; i < positional; ++i) out[static_cast<size_t>(i)] = args[i];
    // Keyword values follow the positional ones in args, in kwnames order.
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        // An unreadable key is cleared and then reported as unexpected.
        const char* name = PyUnicode_AsUTF8(key);
        if (!name) PyErr_Clear();
        size_t index = parameters.count;
        for (size_t i = 0; name && i < parameters.count; ++i)
            if (std::strcmp(name, parameters.names[i]) == 0) index = i;
        if (index == parameters.count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, key);
            return false;
        }
        // A filled slot means the name was also passed by position, e.g. validate_pdf('a.pdf',
        // path='b.pdf').
        if (out[index]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                         parameters.names[index]);
            return false;
        }
        out[index] = args[positional + k];
    }
    // The first parameter is the only required one.
    if (!out[0]) {
        PyErr_Format(PyExc_TypeError, "%s() missing 1 required positional argument: '%s'", function,
                     parameters.names[0]);
        return false;
    }
    return true;
}

// The file-system encoding of a str path (os.fspath first); bytes paths are
// refused.
std::optional<std::string> convert_path(PyObject* object) {
    // PyOS_FSPath accepts str, bytes and os.PathLike objects; a bytes result is then refused
    // below.
    PyObject* path = PyOS_FSPath(object);
    if (!path) return std::nullopt;
    if (!PyUnicode_Check(path)) {
        raise_not_instance(path, "str");
        Py_DECREF(path);
        return std::nullopt;
    }
    // The result is the bytes the engine opens, in the interpreter's file-system encoding.
    PyObject* encoded = PyUnicode_EncodeFSDefault(path);
    Py_DECREF(path);
    if (!encoded) return std::nullopt;
    // Copied out of the bytes object, which is released just below.
    std::string bytes(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
    return bytes;
}

// The order must match entry_names, which is indexed by the enum value.
enum class Entry {
    ValidatePdf,
    IsPdfCompliant,
    ValidatePdfBytes,
    IsPdfCompliantBytes,
    ValidatePdfProfiles,
    ValidatePdfBytesProfiles,
};

constexpr const char* entry_names[] = {"validate_pdf",       "is_pdf_compliant",      "validate_pdf_bytes",
                                       "is_pdf_compliant_bytes", "validate_pdf_profiles", "validate_pdf_bytes_profiles"};

// Path entries read a file; the others take the PDF itself as bytes.
bool takes_path(Entry entry) {
    return entry == Entry::ValidatePdf || entry == Entry::IsPdfCompliant || entry == Entry::ValidatePdfProfiles;
}
bool takes_profile_list(Entry entry) {
    return entry == Entry::ValidatePdfProfiles || entry == Entry::ValidatePdfBytesProfiles;
}

// Example: ValidatePdfBytesProfiles gives (data, profiles, limits, *, default_profile): 3
// positional parameters, 4 in all.
Parameters parameters_of(Entry entry) {
    return {{takes_path(entry) ? "path" : "data", takes_profile_list(entry) ? "profiles" : "profile", "limits",
             "default_profile"},
            3,
            4};
}

using Reports = std::vector<Report>;
using Outcome = std::variant<std::monostate, Report, Compliance, Reports, error::ValidationError>;

// What a call hands to the engine; every value is a copy owned by the call.
struct EngineArguments {
    // The encoded path or a copy of the PDF bytes, owned here so the engine can run with the
    // interpreter released.
    std::string input;
    std::optional<ValidationProfile> profile;
    // Set only for the profile-list entries; `profile` only for the others.
    std::optional<std::vector<ValidationProfile>> profiles;
    // Default-built unless a SafetyLimits object was passed.
    model::SafetyLimits limits;
    std::optional<ValidationProfile> default_profile;
};

Outcome run_engine(Entry entry, const EngineArguments& a) {
    // Moves the engine result's value, or its ValidationError, into the variant, which picks the
    // alternative by the value's type.
    const auto unwrap = [](auto result) -> Outcome {
        if (result.ok()) return std::move(result).value();
        return std::move(result).error();
    };
    switch (entry) {
    case Entry::ValidatePdf: return unwrap(validation::validate_pdf(a.input, a.profile, a.limits, a.default_profile));
    case Entry::IsPdfCompliant:
        return unwrap(validation::is_pdf_compliant(a.input, a.profile, a.limits, a.default_profile));
    case Entry::ValidatePdfBytes:
        return unwrap(validation::validate_pdf_bytes(a.input, a.profile, a.limits, a.default_profile));
    case Entry::IsPdfCompliantBytes:
        return unwrap(validation::is_pdf_compliant_bytes(a.input, a.profile, a.limits, a.default_profile));
    case Entry::ValidatePdfProfiles:
        return unwrap(validation::validate_pdf_profiles(a.input, a.profiles, a.limits, a.default_profile));
    case Entry::ValidatePdfBytesProfiles:
        return unwrap(validation::validate_pdf_bytes_profiles(a.input, a.profiles, a.limits, a.default_profile));
    }
    // Reached only for an Entry outside the enum; the monostate then raises an internal fault in
    // outcome_to_python.
    return {};
}

// A profile argument: None gives none; anything but a member is refused.
bool convert_profile(SharedObjects* state, PyObject* object, const char* parameter,
                     std::optional<ValidationProfile>& out) {
    // An absent argument (a null slot) and None both leave `out` unchanged, meaning no profile.
    if (!object || object == Py_None) return true;
    // An exact type check; the type cannot be subclassed and members are made only by
    // make_members, so the stored value is a valid enum number.
    if (!Py_IS_TYPE(object, state->profile_type)) {
        raise_not_instance(object, "ValidationProfile");
        add_note(parameter);
        return false;
    }
    out = static_cast<ValidationProfile>(value_of<EnumValue>(object));
    return true;
}

// `profiles`: None, or an iterable of members, read once into a tuple so that
// another thread changing a list meanwhile cannot disturb the reading.
bool convert_profile_list(SharedObjects* state, PyObject* object,
                          std::optional<std::vector<ValidationProfile>>& out) {
    // Absent or None leaves `profiles` unset, while an empty iterable gives an empty list.
    if (!object || object == Py_None) return true;
    // PySequence_Tuple accepts any iterable; a non-iterable raises TypeError, noted with the
    // parameter name.
    PyObject* items = PySequence_Tuple(object);
    if (!items) {
        add_note("profiles");
        return false;
    }
    std::vector<ValidationProfile> profiles;
    profiles.reserve(static_cast<size_t>(PyTuple_GET_SIZE(items)));
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items); ++i) {
        std::optional<ValidationProfile> profile;
        PyObject* item = PyTuple_GET_ITEM(items, i);
        // convert_profile reads None as no profile and would leave `profile` empty, so None items
        // are refused here first.
        if (item == Py_None) {
            raise_not_instance(item, "ValidationProfile");
            add_note("profiles");
        } else if (convert_profile(state, item, "profiles", profile)) {
            profiles.push_back(*profile);
            continue;
        }
        // Both error paths leave an error set; the snapshot tuple is released either way.
        Py_DECREF(items);
        return false;
    }
    Py_DECREF(items);
    out = std::move(profiles);
    return true;
}

// Converts the bound arguments in order; the first failure ends the
// conversion with a note naming its parameter. The limits object stays
// borrowed through `borrow` until the call returns.
bool convert_arguments(SharedObjects* state, Entry entry, const std::array<PyObject*, 4>& bound,
                       EngineArguments& out, SharedBorrow& borrow) {
    const bool by_path = takes_path(entry);
    if (by_path) {
        auto path = convert_path(bound[0]);
        // Errors from fspath or from encoding get the note 'path'.
        if (!path) {
            add_note("path");
            return false;
        }
        out.input = std::move(*path);
    } else if (!PyBytes_Check(bound[0])) {
        raise_not_instance(bound[0], "bytes");
        add_note("data");
        return false;
    }
    if (takes_profile_list(entry)) {
        if (!convert_profile_list(state, bound[1], out.profiles)) return false;
    } else if (!convert_profile(state, bound[1], "profile", out.profile)) {
        return false;
    }
    // None and an absent limits both keep the engine defaults.
    if (bound[2] && bound[2] != Py_None) {
        if (!Py_IS_TYPE(bound[2], state->limits_type)) {
            raise_not_instance(bound[2], "SafetyLimits");
            add_note("limits");
            return false;
        }
        Limits& object = value_of<Limits>(bound[2]);
        // Failure means a setter is storing into this object right now; the call then fails with
        // RuntimeError noted as 'limits'.
        if (!borrow.acquire(object)) {
            add_note("limits");
            return false;
        }
        // The fields are copied, so the engine reads a private SafetyLimits, not the Python
        // object.
        out.limits = limits_from_fields(object.fields);
    }
    // default_profile uses the same conversion as profile, noted under its own name.
    if (!convert_profile(state, bound[3], "default_profile", out.default_profile)) return false;
    // Copied last, after every other argument has passed, so a bad later argument costs no copy of
    // a large input.
    if (!by_path) out.input.assign(PyBytes_AS_STRING(bound[0]), static_cast<size_t>(PyBytes_GET_SIZE(bound[0])));
    return true;
}

// Runs the engine with the thread detached from the interpreter. Nothing
// here may touch a Python object; a C++ fault is carried out as text.
struct DetachedRun {
    // Filled only when the engine returned without throwing.
    Outcome outcome;
    // Empty means no fault, which is why a fault is never stored empty.
    std::string fault;
    bool out_of_memory = false;
};

DetachedRun run_detached(Entry entry, const EngineArguments& arguments) {
    DetachedRun run;
    // Detaches this thread so other Python threads run during validation; the try below makes sure
    // the thread is always reattached.
    PyThreadState* thread = PyEval_SaveThread();
    try {
        run.outcome = run_engine(entry, arguments);
    } catch (const std::bad_alloc&) {
        run.out_of_memory = true;
    } catch (const std::exception& e) {
        run.fault = e.what();
        // An exception with an empty what() is given text, since outcome_to_python reads an empty
        // fault as success.
        if (run.fault.empty()) run.fault = "internal fault";
    } catch (...) {
        run.fault = "unknown internal fault";
    }
    // Reattaches before returning, whatever the run did, so the caller may touch Python objects
    // again.
    PyEval_RestoreThread(thread);
    return run;
}

// Each report is moved into its instance, leaving the vector's elements empty.
PyObject* reports_to_list(SharedObjects* state, Reports& reports) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(reports.size()));
    // Null slots let a partly filled list be released on failure.
    if (!list) return nullptr;
    for (size_t i = 0; i < reports.size(); ++i) {
        PyObject* item = new_instance(state->report_type, std::move(reports[i]));
        if (!item) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

PyObject* outcome_to_python(SharedObjects* state, DetachedRun& run) {
    // PyErr_NoMemory sets MemoryError and returns null.
    if (run.out_of_memory) return PyErr_NoMemory();
    if (!run.fault.empty()) {
        raise_internal_fault(state, run.fault.c_str());
        return nullptr;
    }
    // A Report or a Compliance becomes one instance; a Reports vector becomes a list in the
    // engine's order.
    if (auto* report = std::get_if<Report>(&run.outcome)) return new_instance(state->report_type, std::move(*report));
    if (auto* result = std::get_if<Compliance>(&run.outcome)) return new_instance(state->compliance_type, *result);
    if (auto* reports = std::get_if<Reports>(&run.outcome)) return reports_to_list(state, *reports);
    // An engine error is a normal outcome for Python: it raises ValidationError carrying the
    // engine's message.
    if (auto* error = std::get_if<error::ValidationError>(&run.outcome)) {
        PyObject* message = new_text(error::message(*error));
        if (!message) return nullptr;
        PyErr_SetObject(state->validation_error, message);
        Py_DECREF(message);
        return nullptr;
    }
    // Only the monostate is left here, meaning run_engine produced nothing.
    raise_internal_fault(state, "the engine returned no outcome");
    return nullptr;
}

// Binding, conversion, the detached run and the conversion back happen in this order on one
// thread; the borrow is released when this returns, after the outcome is built.
PyObject* call_entry(Entry entry, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    SharedObjects* state = shared();
    std::array<PyObject*, 4> bound{};
    // bound starts all null, as bind_arguments requires.
    if (!bind_arguments(entry_names[static_cast<int>(entry)], parameters_of(entry), args, nargs, kwnames, bound))
        return nullptr;
    EngineArguments arguments;
    SharedBorrow borrow;  // held until return, so no setter changes the limits under the run
    if (!convert_arguments(state, entry, bound, arguments, borrow)) return nullptr;
    // Nothing past this point holds a Python object until the outcome is converted back.
    DetachedRun run = run_detached(entry, arguments);
    return outcome_to_python(state, run);
}

template <Entry entry>
PyObject* entry_function(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // One C function per entry, so each module function knows its entry at compile time and needs
    // no self state.
    return guarded(shared(), [&] { return call_entry(entry, args, nargs, kwnames); });
}

template <Entry entry>
constexpr PyCFunction entry_pointer() {
    // The fastcall-with-keywords signature differs from PyCFunction, so it is stored through a
    // cast; METH_FASTCALL | METH_KEYWORDS tells the interpreter how to call it.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry_function<entry>));
}

// {rule identifier: (topic, description)} for every rule of the catalogue,
// built anew on each call so that nothing runs at import.
PyObject* rule_catalogue(PyObject*, PyObject*) {
    // Any C++ exception while building the catalogue becomes an internal fault through guarded.
    return guarded(shared(), [&]() -> PyObject* {
        PyObject* catalogue = PyDict_New();
        if (!catalogue) return nullptr;
        for (const validation::RuleDescription& rule : validation::rule_descriptions()) {
            // s# with explicit lengths, since the catalogue's views need not end in a null byte.
            PyObject* entry = Py_BuildValue("(s#s#)", rule.topic.data(), static_cast<Py_ssize_t>(rule.topic.size()),
                                            rule.description.data(),
                                            static_cast<Py_ssize_t>(rule.description.size()));
            // Each step runs only if the one before succeeded; a null leaves status -1, and the
            // XDECREFs below skip what was never made. PyDict_SetItem adds its own references, so
            // both are dropped after.
            PyObject* key = entry ? new_text(rule.rule_id) : nullptr;
            const int status = key ? PyDict_SetItem(catalogue, key, entry) : -1;
            Py_XDECREF(key);
            Py_XDECREF(entry);
            // On a failure the dict built so far is dropped and the error set by the failed step
            // is raised.
            if (status < 0) {
                Py_DECREF(catalogue);
                return nullptr;
            }
        }
        return catalogue;
    });
}

// Each docstring head, name(signature) followed by -- and a blank line, becomes the function's
// __text_signature__, which inspect.signature reads.
PyMethodDef function_defs[] = {
    {"is_pdf_compliant", entry_pointer<Entry::IsPdfCompliant>(), METH_FASTCALL | METH_KEYWORDS,
     "is_pdf_compliant(path, profile=None, limits=None, *, default_profile=None)\n--\n\n"},
    {"is_pdf_compliant_bytes", entry_pointer<Entry::IsPdfCompliantBytes>(), METH_FASTCALL | METH_KEYWORDS,
     "is_pdf_compliant_bytes(data, profile=None, limits=None, *, default_profile=None)\n--\n\n"},
    {"validate_pdf", entry_pointer<Entry::ValidatePdf>(), METH_FASTCALL | METH_KEYWORDS,
     "validate_pdf(path, profile=None, limits=None, *, default_profile=None)\n--\n\n"},
    {"validate_pdf_bytes", entry_pointer<Entry::ValidatePdfBytes>(), METH_FASTCALL | METH_KEYWORDS,
     "validate_pdf_bytes(data, profile=None, limits=None, *, default_profile=None)\n--\n\n"},
    {"validate_pdf_profiles", entry_pointer<Entry::ValidatePdfProfiles>(), METH_FASTCALL | METH_KEYWORDS,
     "validate_pdf_profiles(path, profiles=None, limits=None, *, default_profile=None)\n--\n\n"},
    {"validate_pdf_bytes_profiles", entry_pointer<Entry::ValidatePdfBytesProfiles>(), METH_FASTCALL | METH_KEYWORDS,
     "validate_pdf_bytes_profiles(data, profiles=None, limits=None, *, default_profile=None)\n--\n\n"},
    {"rule_catalogue", rule_catalogue, METH_NOARGS,
     "rule_catalogue()\n--\n\n{rule identifier: (topic, description)} for every rule; a rule that PDF/A-2 and "
     "PDF/A-3 share with PDF/A-1 is listed under its PDF/A-1 identifier."},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// Module execution

// Appends `name` to __all__ (made on first use), then sets the attribute.
int add_exported(PyObject* module, const char* name, PyObject* value) {
    // A null value means its creation already failed with an error set, so callers can pass a
    // fresh result straight in.
    if (!value) return -1;
    PyObject* dict = PyModule_GetDict(module);
    PyObject* all = nullptr;
    // GetItemStringRef gives a new reference, or null for a missing key, and a negative status
    // only on error.
    if (PyDict_GetItemStringRef(dict, "__all__", &all) < 0) return -1;
    if (!all) {
        // __all__ is made on the first export, as a list.
        all = PyList_New(0);
        if (!all || PyDict_SetItemString(dict, "__all__", all) < 0) {
            Py_XDECREF(all);
            return -1;
        }
    }
    PyObject* text = PyUnicode_FromString(name);
    // The name goes into __all__ before the attribute is set.
    const int appended = text ? PyList_Append(all, text) : -1;
    Py_XDECREF(text);
    // The list reference from GetItemStringRef or PyList_New is released; the module dict keeps
    // its own.
    Py_DECREF(all);
    if (appended < 0) return -1;
    // AddObjectRef takes its own reference; the caller keeps and releases its own.
    return PyModule_AddObjectRef(module, name, value);
}

// Sets a class attribute on one of our immutable types before it is shared.
int set_class_attribute(PyTypeObject* type, const char* name, PyObject* value) {
    if (!value) return -1;
    // Immutable types refuse setattr, so the type's dict is written directly; PyType_GetDict
    // returns a new reference.
    PyObject* dict = PyType_GetDict(type);
    if (!dict) return -1;
    const int status = PyDict_SetItemString(dict, name, value);
    Py_DECREF(dict);
    // Invalidates the attribute lookup cache, which may already hold entries for this type.
    PyType_Modified(type);
    return status;
}

int make_members(PyTypeObject* type, PyObject** cells, const char* const* attributes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Member i holds value i, which is what profile_member, the repr tables and the restore
        // functions index by.
        cells[i] = new_instance(type, static_cast<EnumValue>(i));
        // A failure leaves earlier cells filled; ensure_shared_objects then clears every cell.
        if (!cells[i] || set_class_attribute(type, attributes[i], cells[i]) < 0) return -1;
    }
    return 0;
}

template <class F>
void for_each_object(SharedObjects& objects, F&& f) {
    // Visits every reference the record owns, types included as PyObject*, so the failure path can
    // clear them all with one call.
    f(objects.validation_error);
    f(objects.internal_fault);
    for (PyTypeObject** type : {&objects.profile_type, &objects.category_type, &objects.limits_type,
                                &objects.object_id_type, &objects.failure_type, &objects.counts_type,
                                &objects.document_type, &objects.compliance_type, &objects.report_type})
        f(reinterpret_cast<PyObject*&>(*type));
    for (PyObject*& member : objects.profiles) f(member);
    for (PyObject*& member : objects.categories) f(member);
    for (PyObject*& function : objects.restore_functions) f(function);
}

// Pairs each type cell with its spec; module_exec also takes the exported name from the spec name
// after the dot.
std::array<std::pair<PyTypeObject**, PyType_Spec*>, 9> type_specs(SharedObjects& objects) {
    return {{
        {&objects.profile_type, &profile_spec},     {&objects.category_type, &category_spec},
        {&objects.limits_type, &limits_spec},       {&objects.object_id_type, &object_id_spec},
        {&objects.failure_type, &failure_spec},     {&objects.counts_type, &counts_spec},
        {&objects.document_type, &document_spec},   {&objects.compliance_type, &compliance_spec},
        {&objects.report_type, &report_spec},
    }};
}

// Order: exception classes, types, members, restore functions, default constants. The first
// failure returns -1 and leaves what was made for the caller to clear.
int make_shared_objects(SharedObjects& objects) {
    // A null base makes ValidationError a subclass of Exception.
    objects.validation_error = PyErr_NewExceptionWithDoc("_lumret.ValidationError", nullptr, nullptr, nullptr);
    if (!objects.validation_error) return -1;
    objects.internal_fault = PyErr_NewExceptionWithDoc("_lumret.InternalFault", nullptr, PyExc_BaseException, nullptr);
    if (!objects.internal_fault) return -1;
    for (const auto& [cell, spec] : type_specs(objects)) {
        *cell = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
        if (!*cell) return -1;
    }
    // Members need their types, so they come after the types.
    if (make_members(objects.profile_type, objects.profiles, profile_attributes.data(), profile_attributes.size()) < 0)
        return -1;
    if (make_members(objects.category_type, objects.categories, category_attributes.data(),
                     category_attributes.size()) < 0)
        return -1;
    // Made once, like the classes, so that every module object holds the very
    // function its objects reduce to: pickle checks that the name it finds
    // in the module is that object.
    PyObject* module_name = PyUnicode_FromString("_lumret");
    if (!module_name) return -1;
    for (size_t i = 0; i < restore_count; ++i) {
        // No self object; module_name becomes each function's __module__, so pickle looks it up as
        // _lumret._restore_*.
        objects.restore_functions[i] = PyCFunction_NewEx(&restore_defs[i], nullptr, module_name);
        if (!objects.restore_functions[i]) {
            Py_DECREF(module_name);
            return -1;
        }
    }
    Py_DECREF(module_name);
    // Exposes the defaults as class attributes such as SafetyLimits.DEFAULT_MAX_INPUT_SIZE,
    // written while the type is not yet shared.
    const auto defaults = default_limit_fields();
    for (size_t i = 0; i < defaults.size(); ++i) {
        PyObject* value = PyLong_FromUnsignedLongLong(defaults[i]);
        // set_class_attribute returns -1 on a null value, whose error PyLong_FromUnsignedLongLong
        // has set.
        const int status = set_class_attribute(objects.limits_type, limit_default_names[i], value);
        Py_XDECREF(value);
        if (status < 0) return -1;
    }
    return 0;
}

// Sets the C library allocator, once per process, to what it settles on by
// itself only after the first large block is freed: blocks up to 32 MiB
// come from the heaps, and up to 64 MiB of free memory stays in each heap
// between validations, grown in 16 MiB steps. Otherwise a validation's
// memory goes back to the system when it ends and the next one faults it
// in again, page by page; on several threads the heaps' growing and
// shrinking also serialise every thread's page faults.
void tune_allocator() {
#ifdef __GLIBC__
    // mallopt settings apply to the whole process, the interpreter and other extensions included.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

// Makes the shared objects on the first call. The lock detaches a waiting
// thread, so a thread that holds it may run the collector without a
// deadlock on the free-threaded build. A failed attempt leaves nothing
// behind, and the next import tries again.
int ensure_shared_objects() {
    // Fast path once ready: the acquire load pairs with the release store below, so the fields are
    // visible.
    if (shared_ready.load(std::memory_order_acquire)) return 0;
    PyMutex_Lock(&shared_lock);
    int status = 0;
    // Checked again under the lock, since another thread may have finished the work while this one
    // waited.
    if (!shared_ready.load(std::memory_order_relaxed)) {
        // Built into a local record and copied in whole only on success, so readers never see a
        // partly made record.
        SharedObjects made{};
        // Null state: no fault class exists yet, so a C++ throw becomes SystemError and -1.
        status = guarded(nullptr, [&] { return make_shared_objects(made); });
        if (status == 0) {
            // Tuned only once the objects exist, so a failed attempt changes no allocator setting.
            tune_allocator();
            shared_objects = made;
            shared_ready.store(true, std::memory_order_release);
        } else {
            // Py_CLEAR passes over the null cells never reached.
            for_each_object(made, [](PyObject*& object) { Py_CLEAR(object); });
        }
    }
    PyMutex_Unlock(&shared_lock);
    return status;
}

// Runs for each module object, re-imports included; every module gets the same shared classes,
// members and restore functions.
int module_exec(PyObject* module) {
    // The shared objects are ready before any module attribute is set.
    if (ensure_shared_objects() < 0) return -1;
    SharedObjects* state = shared();
    return guarded(state, [&]() -> int {
        if (add_exported(module, "ValidationError", state->validation_error) < 0) return -1;
        for (const auto& [cell, spec] : type_specs(*state)) {
            // Example: "builtins.SafetyLimits" gives "SafetyLimits"; every spec name contains a
            // dot.
            const char* name = std::strchr(spec->name, '.') + 1;
            if (add_exported(module, name, reinterpret_cast<PyObject*>(*cell)) < 0) return -1;
        }
        PyObject* module_name = PyModule_GetNameObject(module);
        if (!module_name) return -1;
        for (PyMethodDef* def = function_defs; def->ml_name; ++def) {
            // The functions are made per module, with the module as self and its name as
            // __module__.
            PyObject* function = PyCFunction_NewEx(def, module, module_name);
            const int status = add_exported(module, def->ml_name, function);
            Py_XDECREF(function);
            if (status < 0) {
                Py_DECREF(module_name);
                return -1;
            }
        }
        Py_DECREF(module_name);
        // Not exported: only pickle calls them.
        for (size_t i = 0; i < restore_count; ++i)
            if (PyModule_AddObjectRef(module, restore_defs[i].ml_name, state->restore_functions[i]) < 0) return -1;
        return 0;
    });
}

// Py_MOD_GIL_NOT_USED declares that the module runs without the GIL on the free-threaded build;
// shared state is guarded by the atomics and shared_lock above.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    // The shared objects belong to the main interpreter; other interpreters
    // are refused rather than handed objects of another interpreter.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

// No per-module state: everything lives in the shared objects.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_lumret",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Multi-phase initialisation: this only returns the definition, and module_exec does the work for
// each module object.
PyMODINIT_FUNC PyInit__lumret() { return PyModuleDef_Init(&module_def); }
