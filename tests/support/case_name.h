// Readable names for the cases of a parameterised test: in the test's name
// (INSTANTIATE_TEST_SUITE_P(..., CaseName{})) and in the "GetParam() = ..."
// that GoogleTest prints beside it. A case is named by its `name` member, an
// enum value by the NameOf(value) declared beside the enum, a tuple by its
// parts joined with '_'. For GetParam()'s line, the namespace of the case's
// type says `using case_name::PrintTo;`.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

namespace case_name {

template <typename T>
concept Named = requires(const T& value) {
  std::string(value.name);
};
template <typename T>
concept NamedBeside = requires(const T& value) {
  std::string(NameOf(value));
};

template <Named T>
std::string Of(const T& value) {
  return std::string(value.name);
}
template <NamedBeside T>
std::string Of(const T& value) {
  return std::string(NameOf(value));
}
template <typename... Parts>
std::string Of(const std::tuple<Parts...>& parts) {
  std::string name;
  std::apply([&name](const Parts&... part) { ((name += (name.empty() ? "" : "_") + Of(part)), ...); }, parts);
  return name;
}

template <typename T>
requires Named<T> || NamedBeside<T>
void PrintTo(const T& value, std::ostream* out) { *out << Of(value); }

}  // namespace case_name

struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return case_name::Of(info.param);
  }
};
