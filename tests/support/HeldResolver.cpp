/*
 * Held lookups and the tests watching them share one mutex, one condition variable and two
 * counters. The replaced getaddrinfo counts itself in, sleeps until the release counter moves,
 * then counts itself out; the functions below read or change those counters. Other names never
 * take the lock.
 */
#include "support/HeldResolver.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <string_view>

namespace {

std::mutex gMutex;
std::condition_variable gChanged;
int gWaiting = 0;
// A counter, not a flag: a lookup that starts after a release notes the new value and waits for
// the next one.
unsigned long gReleases = 0;

bool IsHeld(const char* node)
{
    if (node == nullptr)
        return false;
    const std::string_view name(node);
    const std::string_view suffix(".held.test");
    // Size goes first: for "held.test", 9 - 10 would wrap and substr would throw.
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

using TGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

} // namespace

// The process's own getaddrinfo (this executable's definition comes first for every
// library that looks the name up).
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    if (!IsHeld(node)) {
        // RTLD_NEXT skips this definition; calling getaddrinfo by name would recurse.
        static const auto real = reinterpret_cast<TGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
        return real ? real(node, service, hints, res) : EAI_FAIL;
    }
    std::unique_lock<std::mutex> lock(gMutex);
    const unsigned long release = gReleases;
    ++gWaiting;
    gChanged.notify_all();
    gChanged.wait_for(lock, std::chrono::seconds(10), [release] { return gReleases != release; });
    --gWaiting;
    // Wakes WaitIdle, which waits for the count to drop.
    gChanged.notify_all();
    return EAI_NONAME;
}

namespace HeldResolver {

int Waiting()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gWaiting;
}

bool WaitHeld(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(gMutex);
    return gChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [count] { return gWaiting >= count; });
}

void Release()
{
    std::lock_guard<std::mutex> lock(gMutex);
    ++gReleases;
    gChanged.notify_all();
}

bool WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(gMutex);
    return gChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return gWaiting == 0; });
}

} // namespace HeldResolver
