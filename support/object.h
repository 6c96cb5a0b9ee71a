// Reference-counted objects, the Variant value, and calls of members by name.
//
// Every class of the support library derives from Object. An object answers
// its type name, and a table of members lets any holder call a member by name
// or read the default member, the way an automation client would through the
// dispatch interface. The empty reference, Ref<T>{}, stands for "Nothing".
#pragma once

#include "../base/error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace jotwick {

class Object;
class Variant;

// One member reachable by name: its dispatch identity and how to call it.
struct Member {
    std::u16string_view name;
    // 0 marks the default member.
    std::int32_t dispatchId;
    // Calls the member (a method, or a property read) with the given arguments.
    Variant (*call)(Object& self, std::span<const Variant> args);
    // Assigns the property; null for methods and read-only members.
    void (*put)(Object& self, const Variant& value) = nullptr;
};

// Base of every reference-counted object. Objects belong to the thread that
// made them (the apartment model): the count is not atomic.
class JOTWICK_API Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    void AddRef() const noexcept { ++m_references; }
    void Release() const noexcept {
        if (--m_references == 0) delete this;
    }

    // The class's type name, as the collections compare it ("CString", ...).
    virtual std::u16string_view TypeName() const noexcept = 0;

    // The members reachable by name; the first with dispatch identity 0 is the default.
    virtual std::span<const Member> Members() const noexcept = 0;

    // Calls a member by name (names match without regard to case); raises
    // error 438 when the class lacks it, 449 when an argument is missing.
    Variant Invoke(std::u16string_view name, std::span<const Variant> args = {});

    // Assigns a property by name; raises error 438 when there is no such property.
    void Put(std::u16string_view name, const Variant& value);

    // Reads the default member without arguments: error 438 when the class has
    // none, 449 when it needs an argument.
    Variant DefaultValue();

private:
    mutable std::size_t m_references = 0;
};

// A counted reference to an object of class T; the empty reference is "Nothing".
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes a reference to `object` (which may be null).
    explicit Ref(T* object) noexcept : m_object(object) {
        if (m_object) m_object->AddRef();
    }
    Ref(const Ref& other) noexcept : Ref(other.m_object) {}
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) noexcept : Ref(other.Get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : m_object(other.Detach()) {}
    ~Ref() {
        if (m_object) m_object->Release();
    }

    Ref& operator=(Ref other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // Gives up the reference without releasing it.
    T* Detach() noexcept { return std::exchange(m_object, nullptr); }

    // Identity: the same object, or both empty.
    template <class U>
    bool operator==(const Ref<U>& other) const noexcept {
        return static_cast<const Object*>(m_object) == static_cast<const Object*>(other.Get());
    }

private:
    T* m_object = nullptr;
};

// Makes a new object of class T and answers the first reference to it.
template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

// The object as a T, or the empty reference when it is of another class.
template <class T, class U>
Ref<T> RefCast(const Ref<U>& object) noexcept {
    return Ref<T>(dynamic_cast<T*>(object.Get()));
}

// The type name of a referenced object; "Nothing" for the empty reference.
JOTWICK_API std::u16string_view TypeNameOf(const Ref<Object>& object) noexcept;

// Raises error 91 (object variable not set) when `object` is empty.
template <class T>
T& Deref(const Ref<T>& object) {
    if (!object) errors::Raise(errors::kObjectNotSet);
    return *object;
}

// The automation tagged value: empty, 32-bit integer, 64-bit float, Boolean,
// text or object reference.
class JOTWICK_API Variant {
public:
    enum class Type { Empty, Long, Double, Boolean, Text, Object };

    Variant() noexcept = default;
    Variant(std::int32_t value) noexcept : m_value(value) {}
    Variant(double value) noexcept : m_value(value) {}
    Variant(bool value) noexcept : m_value(value) {}
    Variant(std::u16string value) noexcept : m_value(std::move(value)) {}
    Variant(std::u16string_view value) : m_value(std::u16string(value)) {}
    Variant(const char16_t* value) : m_value(std::u16string(value)) {}
    Variant(const char*) = delete; // texts are UTF-16
    template <class T>
    Variant(Ref<T> object) noexcept : m_value(Ref<Object>(std::move(object))) {}

    Type GetType() const noexcept { return static_cast<Type>(m_value.index()); }
    bool IsEmpty() const noexcept { return GetType() == Type::Empty; }
    bool IsNumber() const noexcept;

    // Coercions, as the automation runtime makes them. Objects give their
    // default value; failures raise error 13, 6 or 91.
    std::int32_t ToLong() const;
    double ToDouble() const;
    bool ToBoolean() const;
    std::u16string ToText() const;
    // The object reference; error 13 for a value that is not an object.
    Ref<Object> ToObject() const;

    // The stored value; undefined unless GetType() says so.
    std::int32_t AsLong() const noexcept { return std::get<std::int32_t>(m_value); }
    double AsDouble() const noexcept { return std::get<double>(m_value); }
    bool AsBoolean() const noexcept { return std::get<bool>(m_value); }
    const std::u16string& AsText() const noexcept { return std::get<std::u16string>(m_value); }
    const Ref<Object>& AsObject() const noexcept { return std::get<Ref<Object>>(m_value); }

private:
    std::variant<std::monostate, std::int32_t, double, bool, std::u16string, Ref<Object>> m_value;
};

// Equality of tagged values: numbers numerically, texts ordinally; a text
// never equals a number. Objects are compared by their default values.
JOTWICK_API bool ValuesEqual(const Variant& a, const Variant& b);

// The ordering of tagged values: -1, 0 or 1. Numbers compare numerically and
// texts ordinally; a number is less than a text. Error 13 when the two cannot
// be ordered (an object without a usable default value against a number).
JOTWICK_API int CompareValues(const Variant& a, const Variant& b);

// ---------------------------------------------------------------------------
// Binding typed member functions into member tables.

namespace detail {

template <class T>
struct ArgumentOf {
    using Type = std::remove_cvref_t<T>;
};
template <>
struct ArgumentOf<std::u16string_view> {
    using Type = std::u16string;
};

template <class T>
T FromVariant(const Variant& value);

template <class T>
Variant ToVariant(T&& value) {
    return Variant(std::forward<T>(value));
}

template <class M>
struct MethodTraits;
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Arguments = std::tuple<A...>;
};
template <class C, class R, class... A>
struct MethodTraits<R (C::*)(A...) const> : MethodTraits<R (C::*)(A...)> {};

JOTWICK_API void CheckArgumentCount(std::size_t given, std::size_t wanted);

template <auto Method, class... A, std::size_t... I>
Variant CallWith(Object& self, std::span<const Variant> args, std::tuple<A...>*,
                 std::index_sequence<I...>) {
    using Traits = MethodTraits<decltype(Method)>;
    auto& object = static_cast<typename Traits::Class&>(self);
    if constexpr (std::is_void_v<typename Traits::Result>) {
        (object.*Method)(FromVariant<typename ArgumentOf<A>::Type>(args[I])...);
        return Variant();
    } else {
        return ToVariant((object.*Method)(FromVariant<typename ArgumentOf<A>::Type>(args[I])...));
    }
}

} // namespace detail

// Calls the member function `Method` with arguments converted from Variants.
template <auto Method>
Variant CallMethod(Object& self, std::span<const Variant> args) {
    using Arguments = typename detail::MethodTraits<decltype(Method)>::Arguments;
    constexpr std::size_t count = std::tuple_size_v<Arguments>;
    detail::CheckArgumentCount(args.size(), count);
    return detail::CallWith<Method>(self, args, static_cast<Arguments*>(nullptr),
                                    std::make_index_sequence<count>{});
}

// A table entry for a method.
template <auto Method>
constexpr Member MethodMember(std::u16string_view name, std::int32_t dispatchId) {
    return Member{name, dispatchId, &CallMethod<Method>};
}

template <auto Field>
struct FieldTraits;
template <class C, class T, T C::*Field>
struct FieldTraits<Field> {
    static Variant Get(Object& self, std::span<const Variant> args) {
        detail::CheckArgumentCount(args.size(), 0);
        return Variant(static_cast<C&>(self).*Field);
    }
    static void Put(Object& self, const Variant& value) {
        static_cast<C&>(self).*Field = detail::FromVariant<T>(value);
    }
};

// A table entry for a public data member, readable and assignable.
template <auto Field>
constexpr Member FieldMember(std::u16string_view name, std::int32_t dispatchId) {
    return Member{name, dispatchId, &FieldTraits<Field>::Get, &FieldTraits<Field>::Put};
}

namespace detail {

template <>
JOTWICK_API std::int32_t FromVariant<std::int32_t>(const Variant& value);
template <>
JOTWICK_API double FromVariant<double>(const Variant& value);
template <>
JOTWICK_API bool FromVariant<bool>(const Variant& value);
template <>
JOTWICK_API std::u16string FromVariant<std::u16string>(const Variant& value);
template <>
JOTWICK_API Variant FromVariant<Variant>(const Variant& value);
template <>
JOTWICK_API Ref<Object> FromVariant<Ref<Object>>(const Variant& value);

// An object argument of class T: error 13 when it is an object of another class.
template <class T>
struct FromVariantRef;
template <class T>
struct FromVariantRef<Ref<T>> {
    static Ref<T> Convert(const Variant& value) {
        Ref<Object> object = FromVariant<Ref<Object>>(value);
        if (!object) return {};
        Ref<T> typed = RefCast<T>(object);
        if (!typed) errors::Raise(errors::kTypeMismatch);
        return typed;
    }
};

template <class T>
T FromVariant(const Variant& value) {
    return FromVariantRef<T>::Convert(value);
}

} // namespace detail
} // namespace jotwick
