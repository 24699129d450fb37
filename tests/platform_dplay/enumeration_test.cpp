// Enumerations that end early: cancelled by handle, all at once, or by closing the object. Each completes
// exactly once, with DPNERR_USERCANCEL, and a cancelled one is gone.
#include <gtest/gtest.h>

#include "session_fixture.h"

using namespace dptest;

namespace {

// An endless enumeration of a port where nobody answers.
DPNHANDLE StartEndless(Client& c) {
  Address host = LoopbackHost(9);
  Address dev = LoopbackDevice(0);
  ApplicationDesc d = Desc(0);
  DPNHANDLE h = 0;
  EXPECT_EQ(c.EnumHosts(&d, &host, &dev, nullptr, 0, INFINITE, 20, INFINITE, nullptr, &h, 0),
            DPNSUCCESS_PENDING);
  EXPECT_NE(h, 0u);
  return h;
}

// The completions of the enumerations in hs, each with its result (0 for none).
std::vector<HRESULT> Completions(const Recorder& r, const std::vector<DPNHANDLE>& hs) {
  std::vector<HRESULT> out;
  const std::vector<Event> done = r.Of(DPN_MSGID_ASYNC_OP_COMPLETE);
  for (DPNHANDLE h : hs) {
    int n = 0;
    HRESULT hr = 0;
    for (const Event& e : done)
      if (e.handle == h) {
        ++n;
        hr = e.hr;
      }
    out.push_back(n == 1 ? hr : HRESULT(n == 0 ? 0 : -1));
  }
  return out;
}

TEST(DplayEnumeration, CancelledEnumerationsCompleteOnceWithUserCancel) {
  enum class How { ByHandle, AllEnums, AllOperations, ByClosing };
  for (How how : {How::ByHandle, How::AllEnums, How::AllOperations, How::ByClosing}) {
    SCOPED_TRACE(static_cast<int>(how));
    Recorder r;
    Client c;
    ASSERT_EQ(c.Initialize(&r, Recorder::Handler, 0), S_OK);
    const std::vector<DPNHANDLE> hs = {StartEndless(c), StartEndless(c)};
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a few queries go out
    EXPECT_EQ(r.Count(DPN_MSGID_ASYNC_OP_COMPLETE), 0);
    std::vector<HRESULT> want(2, DPNERR_USERCANCEL);
    switch (how) {
      case How::ByHandle:
        EXPECT_EQ(c.CancelAsyncOperation(hs[0], 0), S_OK);
        EXPECT_EQ(c.CancelAsyncOperation(hs[0], 0), DPNERR_INVALIDHANDLE);  // already gone
        want[1] = 0;                                                        // the other one runs on
        break;
      case How::AllEnums:
        EXPECT_EQ(c.CancelAsyncOperation(0, DPNCANCEL_ENUM), S_OK);
        break;
      case How::AllOperations:
        EXPECT_EQ(c.CancelAsyncOperation(0, DPNCANCEL_ALL_OPERATIONS), S_OK);
        break;
      case How::ByClosing:
        EXPECT_EQ(c.Close(0), S_OK);
        break;
    }
    if (how != How::ByClosing) {
      ASSERT_TRUE(r.WaitCount(DPN_MSGID_ASYNC_OP_COMPLETE, how == How::ByHandle ? 1 : 2));
      std::this_thread::sleep_for(std::chrono::milliseconds(60));  // nothing more follows
    }
    EXPECT_EQ(Completions(r, hs), want);
    if (how == How::ByHandle) {
      EXPECT_EQ(c.CancelAsyncOperation(hs[1], 0), S_OK);
      ASSERT_TRUE(r.WaitCount(DPN_MSGID_ASYNC_OP_COMPLETE, 2));
      EXPECT_EQ(Completions(r, hs), std::vector<HRESULT>(2, DPNERR_USERCANCEL));
    }
    c.Close(0);
    r.closed = true;
    EXPECT_EQ(r.lateCalls.load(), 0);
  }
}

}  // namespace
