// Address components as text and the session queries.
#pragma once

#include <cstdint>
#include <string>

namespace dp {
class Address;
}

namespace zrv {

// The 16 GUID bytes of a GUID text ("{...}" or bare digits, dashes skipped; the first three
// parts little-endian); bytes the text does not spell are 0.
void TextToGuid(const char* text, uint8_t guid[16]);

// Adds a component by key (typed by the key table); raises 36 or 37 at `location`. -1 / 0.
int32_t AddAddressComponent(const char* key, const char* value, dp::Address* address,
                            const char* location = "ZRV_CreateHost");
// A component by name as text; "" when absent.
std::string nSessionGet(const char* key, dp::Address* address);
// The value text of component `index`, and its member descriptor parts.
std::string iSessionGetValue(int index, dp::Address* address);
// The field name of component `index` ("hostname" -> "PlayerIP" ...); "" past the end.
std::string iSessionGetMemberName(int index, dp::Address* address);

// Exports' bodies.
int32_t SetSession(const char* key, const char* value);
std::string GetSession(const char* key);
std::string GetServerName();
std::string GetServerData();
int32_t GetGameInfo();
int32_t GetConnectionInfo(int32_t player);
int32_t GetCaps();
int32_t SetCaps(const char* name, int32_t value);
int32_t GetSPCaps(int32_t provider);
int32_t SetSPCaps(int32_t provider, int32_t systemBufferSize);

}  // namespace zrv
