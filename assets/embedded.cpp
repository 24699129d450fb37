/*
 * Passes the generated table through Registrations and finds a file in it by a linear,
 * case-sensitive scan that stops at the earliest match.
 */
#include "assets/embedded.h"

#include <cstring>

namespace assets {
namespace detail {
// Written by the build from assets/registrations.txt.
const EmbeddedFile* GeneratedTable(std::size_t* count);
}  // namespace detail

const EmbeddedFile* Registrations(std::size_t* count) {
  std::size_t n = 0;
  const EmbeddedFile* table = detail::GeneratedTable(&n);
  // A caller that passes null gets the table alone, without its length.
  if (count != nullptr) *count = n;
  return table;
}

const EmbeddedFile* FindEmbedded(const char* name) {
  if (name == nullptr) return nullptr;
  std::size_t n = 0;
  const EmbeddedFile* table = Registrations(&n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::strcmp(table[i].name, name) == 0) return &table[i];
  }
  return nullptr;
}

}  // namespace assets
