// A name lookup that stalls, for tests of what the program does while one hangs (a
// resolver that never answers). Linking this unit replaces the process's getaddrinfo():
// every lookup of a name under ".held.test" is held until Release() (or, as a safety net,
// for 10 s) and then fails as an unknown name; every other name goes to the system's own
// resolver unchanged.
//
//   const QString url = QStringLiteral("http://") + HeldResolver::kHost + ":8080/x";
//   ... an exchange with url ... (HeldResolver::WaitHeld(1) shows the lookup is stuck)
//   HeldResolver::Release();
//   EXPECT_TRUE(HeldResolver::WaitIdle());
#pragma once

namespace HeldResolver {

inline constexpr const char* kHost = "stalled.held.test";

// Lookups being held now.
int Waiting();
// Waits until at least count lookups are held; false on time-out.
bool WaitHeld(int count, int timeoutMs = 5000);
// Lets every lookup held now fail at once (later ones are held again).
void Release();
// Waits until no lookup is held (the resolver threads have returned); false on time-out.
bool WaitIdle(int timeoutMs = 5000);

} // namespace HeldResolver
