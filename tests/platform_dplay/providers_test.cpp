// The service providers of the layer: only TCP/IP, with the machine's own devices, and its caps.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <vector>

#include "session_fixture.h"

using namespace dptest;

// Asks an initialized Server what it can run on, without ever starting a session. Each list is
// fetched in two calls, one to learn the size and one to fill the buffer. Caps are then written
// and read back, and a signed session must be refused.
TEST(DplayProviders, OnlyTcpIpWithLocalDevices) {
  Recorder r;
  Server s;
  ASSERT_EQ(s.Initialize(&r, Recorder::Handler, 0), S_OK);
  DWORD size = 0, count = 0;
  ASSERT_EQ(s.EnumServiceProviders(nullptr, nullptr, nullptr, &size, &count, 0), DPNERR_BUFFERTOOSMALL);
  std::vector<std::uint8_t> buf(size);
  auto* list = reinterpret_cast<ServiceProviderInfo*>(buf.data());
  ASSERT_EQ(s.EnumServiceProviders(nullptr, nullptr, list, &size, &count, 0), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(list[0].guid, CLSID_DP8SP_TCPIP);

  // Reset to 0 so that the next query again reports the size it needs.
  size = 0;
  // Naming a provider lists that provider's devices instead of the providers.
  ASSERT_EQ(s.EnumServiceProviders(&CLSID_DP8SP_TCPIP, nullptr, nullptr, &size, &count, 0),
            DPNERR_BUFFERTOOSMALL);
  buf.assign(size, 0);
  // assign may have moved the storage, so the old list pointer cannot be reused.
  list = reinterpret_cast<ServiceProviderInfo*>(buf.data());
  ASSERT_EQ(s.EnumServiceProviders(&CLSID_DP8SP_TCPIP, nullptr, list, &size, &count, 0), S_OK);
  bool loopback = false;
  // DeviceGuid is given the address in network byte order, as LoopbackDevice does, so the two
  // guids can match.
  for (DWORD i = 0; i < count; ++i)
    loopback = loopback || list[i].guid == netif::DeviceGuid(htonl(INADDR_LOOPBACK));
  EXPECT_TRUE(loopback);
  EXPECT_EQ(s.EnumServiceProviders(&CLSID_DP8SP_IPX, nullptr, nullptr, &size, &count, 0),
            DPNERR_DOESNOTEXIST);

  SPCaps sp;
  EXPECT_EQ(s.GetSPCaps(&CLSID_DP8SP_MODEM, &sp, 0), DPNERR_DOESNOTEXIST);
  ASSERT_EQ(s.GetSPCaps(&CLSID_DP8SP_TCPIP, &sp, 0), S_OK);
  // Changes one field of the caps just read, so the others are set back to their current values.
  sp.dwSystemBufferSize = 65536;
  ASSERT_EQ(s.SetSPCaps(&CLSID_DP8SP_TCPIP, &sp, 0), S_OK);
  // A fresh structure shows that the value comes from the server and not from sp.
  SPCaps back;
  ASSERT_EQ(s.GetSPCaps(&CLSID_DP8SP_TCPIP, &back, 0), S_OK);
  EXPECT_EQ(back.dwSystemBufferSize, 65536u);

  // Signed sessions are refused rather than silently unsigned.
  Address dev = LoopbackDevice(0);
  Address* devs[] = {&dev};
  ApplicationDesc signedDesc = Desc(DPNSESSION_CLIENT_SERVER | DPNSESSION_FAST_SIGNED);
  EXPECT_EQ(s.Host(&signedDesc, devs, 1, nullptr, nullptr, nullptr, 0), DPNERR_UNSUPPORTED);
}
