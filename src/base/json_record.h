// Reading typed records from JSON by one set of rules: a record is a JSON object (fields by
// key) or a JSON array (fields by position in declaration order); unknown members are
// skipped; an absent field takes its default; every failure is one text in the form the page
// shows ("missing field `id`", "invalid length 1, expected struct SchedClip with 6 elements").
//
// A record type R describes itself with a specialisation of RecordTraits<R>:
//
//   template <> struct RecordTraits<Target> {
//     static const RecordDesc<Target>& desc() {
//       static const RecordDesc<Target> d{"Target", {
//           field("host", &Target::host, kRequired),
//           field("port", &Target::port, kRequired)}};
//       return d;
//     }
//   };
//
// Defaults are R's own member initialisers. A field's value reader is chosen by the member's
// C++ type: std::string (text), int64_t, uint64_t, uint32_t, uint16_t, double, bool,
// std::optional<std::string> (text or null), std::vector<T> (a list of any readable T), or a
// type with RecordTraits or ValueTraits of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_limited.h"
#include "base/json_read.h"

namespace orv {

template <class R>
struct RecordTraits;  // specialised per record type

// A non-record type with a reader of its own (such as the tagged OscArg).
template <class T>
struct ValueTraits;  // static Result<T> read(const jr::Json&)

inline constexpr bool kRequired = true;
inline constexpr bool kDefault = false;

template <class R>
struct FieldDesc {
  std::string_view key;
  bool required;
  std::function<Status(const jr::Json&, R&)> read;
};

template <class R>
struct RecordDesc {
  std::string_view name;
  std::vector<FieldDesc<R>> fields;
};

template <class R>
Result<R> read_record(const jr::Json& value);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T, class = void>
struct HasRecordTraits : std::false_type {};
template <class T>
struct HasRecordTraits<T, std::void_t<decltype(RecordTraits<T>::desc())>> : std::true_type {};

template <class T>
Result<T> narrow_unsigned(Result<uint64_t> r) {
  if (!r) return Error{r.error()};
  return static_cast<T>(*r);
}

}  // namespace detail

// Reads one value of type T by the rules above.
template <class T>
Result<T> read_value(const jr::Json& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return jr::read_text(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return jr::read_bool(v);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return jr::read_i64(v);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return jr::read_u64(v);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return detail::narrow_unsigned<uint32_t>(jr::read_u32(v));
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return detail::narrow_unsigned<uint16_t>(jr::read_u16(v));
  } else if constexpr (std::is_same_v<T, double>) {
    return jr::read_f64(v);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (v.is_null()) return std::optional<std::string>();
    auto r = jr::read_text(v);
    if (!r) return Error{r.error()};
    return std::optional<std::string>(std::move(*r));
  } else if constexpr (detail::IsVector<T>::value) {
    using E = typename T::value_type;
    if (!v.is_array()) return jr::invalid_type(v, "a sequence");
    T out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = read_value<E>(item);
      if (!r) return Error{r.error()};
      out.push_back(std::move(*r));
    }
    return out;
  } else if constexpr (detail::HasRecordTraits<T>::value) {
    return read_record<T>(v);
  } else {
    return ValueTraits<T>::read(v);
  }
}

// A field bound to a member of R.
template <class R, class T>
FieldDesc<R> field(std::string_view key, T R::*member, bool required = kDefault) {
  return FieldDesc<R>{key, required, [member](const jr::Json& v, R& record) -> Status {
                        auto r = read_value<T>(v);
                        if (!r) return Error{r.error()};
                        record.*member = std::move(*r);
                        return {};
                      }};
}

template <class R>
Result<R> read_record(const jr::Json& value) {
  const RecordDesc<R>& desc = RecordTraits<R>::desc();
  R record{};
  const size_t count = desc.fields.size();
  if (value.is_object()) {
    std::vector<bool> seen(count, false);
    // nlohmann keeps object members in byte order of their keys, so with several bad members
    // the one whose key sorts first is reported.
    for (const auto& [key, member] : value.items()) {
      for (size_t i = 0; i < count; ++i) {
        if (desc.fields[i].key != key) continue;
        if (Status taken = desc.fields[i].read(member, record); !taken) return Error{taken.error()};
        seen[i] = true;
        break;
      }
    }
    for (size_t i = 0; i < count; ++i) {
      if (desc.fields[i].required && !seen[i]) {
        return Error{"missing field `" + std::string(desc.fields[i].key) + "`"};
      }
    }
    return record;
  }
  if (value.is_array()) {
    const size_t n = value.size();
    if (n > count) {
      return Error{"invalid length " + std::to_string(n) + ", expected fewer elements in array"};
    }
    size_t needed = 0;
    for (size_t i = 0; i < count; ++i) {
      if (desc.fields[i].required) needed = i + 1;
    }
    if (n < needed) {
      return Error{"invalid length " + std::to_string(n) + ", expected struct " +
                   std::string(desc.name) + " with " + std::to_string(count) + " elements"};
    }
    for (size_t i = 0; i < n; ++i) {
      if (Status taken = desc.fields[i].read(value[i], record); !taken) return Error{taken.error()};
    }
    return record;
  }
  return jr::invalid_type(value, "struct " + std::string(desc.name));
}

// Parses JSON text and fails on a member that an object repeats, for the readers that must not
// let a later key win: "duplicate field `enabled`". The other limits apply as given.
Result<jr::Json> parse_json_rejecting_repeats(std::string_view text, const JsonLimits& limits = {});

}  // namespace orv
