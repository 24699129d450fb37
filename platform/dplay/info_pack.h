// Player and group info in the shape the session calls take and give: the structure, its name and its data
// packed into the caller's buffer (two-call pattern), and checked on the way in.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/wire.h"

namespace dp {

// The _SYNC bit of the group and info calls.
inline constexpr DWORD kSyncFlag = 0x80000000;

inline std::size_t TextBytes(const std::u16string& s) { return (s.size() + 1) * sizeof(char16_t); }

inline char16_t* PutText(std::uint8_t*& at, const std::u16string& s) {
  auto* p = reinterpret_cast<char16_t*>(at);
  std::memcpy(p, s.c_str(), TextBytes(s));
  at += TextBytes(s);
  return p;
}

inline void* PutBlob(std::uint8_t*& at, const std::vector<std::uint8_t>& v) {
  if (v.empty()) return nullptr;
  void* p = at;
  std::memcpy(p, v.data(), v.size());
  at += v.size();
  return p;
}

// Structure, then the name, then the data, all in the caller's buffer (two-call pattern).
template <class T>
HRESULT PackInfo(T* buf, DWORD* size, const std::u16string& name, const std::vector<std::uint8_t>& data,
                 DWORD infoFlags, DWORD objectFlags, DWORD T::*flagsField) {
  if (size == nullptr) return DPNERR_INVALIDPARAM;
  const std::size_t need = sizeof(T) + TextBytes(name) + data.size();
  if (buf == nullptr || *size < need) {
    *size = static_cast<DWORD>(need);
    return DPNERR_BUFFERTOOSMALL;
  }
  if (buf->dwSize != sizeof(T)) return DPNERR_INVALIDPARAM;
  auto* at = reinterpret_cast<std::uint8_t*>(buf) + sizeof(T);
  buf->dwInfoFlags = infoFlags;
  buf->pwszName = PutText(at, name);
  buf->pvData = PutBlob(at, data);
  buf->dwDataSize = static_cast<DWORD>(data.size());
  buf->*flagsField = objectFlags;
  *size = static_cast<DWORD>(need);
  return S_OK;
}

template <class T>
HRESULT ReadInfo(const T* info, std::u16string* name, std::vector<std::uint8_t>* data, DWORD* flags) {
  if (info == nullptr || info->dwSize != sizeof(T)) return DPNERR_INVALIDPARAM;
  if (info->dwInfoFlags & ~(DPNINFO_NAME | DPNINFO_DATA)) return DPNERR_INVALIDFLAGS;
  *flags = info->dwInfoFlags;
  if (info->dwInfoFlags & DPNINFO_NAME) {
    name->clear();
    if (info->pwszName != nullptr) {
      std::u16string n(info->pwszName);
      if (n.size() > wire::kMaxNameUnits) return DPNERR_INVALIDPARAM;
      *name = std::move(n);
    }
  }
  if (info->dwInfoFlags & DPNINFO_DATA) {
    if (info->dwDataSize > wire::kMaxBlob || (info->dwDataSize > 0 && info->pvData == nullptr))
      return DPNERR_INVALIDPARAM;
    const auto* p = static_cast<const std::uint8_t*>(info->pvData);
    data->assign(p, p + info->dwDataSize);
  }
  return S_OK;
}

template <class Id>
HRESULT PackIds(const std::vector<Id>& ids, DPNID* buf, DWORD* count) {
  if (count == nullptr) return DPNERR_INVALIDPARAM;
  if (*count < ids.size() || (buf == nullptr && !ids.empty())) {
    *count = static_cast<DWORD>(ids.size());
    return DPNERR_BUFFERTOOSMALL;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) buf[i] = ids[i];
  *count = static_cast<DWORD>(ids.size());
  return S_OK;
}

}  // namespace dp
