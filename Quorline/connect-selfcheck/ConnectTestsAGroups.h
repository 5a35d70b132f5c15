#pragma once
// The check groups of the Connect server suite, in the order run() calls them.
namespace ConnectTestsA {
void wire();
void paths();
void serverFiles();
void staleSocket();
void secondInstance();
void longDirectory();
void beforeHello();
void frames();
void consent();
void tokens();
void revocation();
void rateLimit();
void disabled();
void disabledLive();
void consentCaps();
void quiet();
void messaging();
void pendingPhase();
void hotkeyHooks();
void coalescing();
void slowConsumer();
void welcomeLimits();
void storeHashOnly();
void logPrivacy();
void debugTrigger();
}  // namespace ConnectTestsA
