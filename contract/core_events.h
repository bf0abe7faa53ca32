// Core events 1..9: between the host and the plug-ins. The host core answers them
// (reached through targets CORE_ID and BROADCAST_ID only).
#pragma once

// any -> any. Payload unused. Receivers that answer it show a popup
// "CORE_TEST event received." titled with their name and index. Result 0.
#define CORE_TEST 1
// host -> BROADCAST_ID when the main window closes. Payload null. Result 0.
#define CORE_SHUTDOWN 2
// host -> each plug-in once. Payload in: int32_t* parent panel handle, owned by the
// host for the call. Result: the page panel handle; 0 or negative means no page.
#define CORE_CREATE_PANEL 3
// any -> CORE_ID. Payload in: const char* status text or null (does nothing). The
// host shows "Status: <text>", cut to fit its 256-byte line. Result 0.
#define CORE_SET_STATUS 4
// any -> CORE_ID. Payload in: const char* plug-in name (exact, case-sensitive).
// Result: index of the first plug-in of that name, or -2 when none (or null payload).
#define CORE_FIND_PLUGIN 5
// any -> CORE_ID. Payload in: const char* text, also its lookup key. Result: a
// const char* to the translation (owned by the host, valid until the next language
// change; use it at once), or the payload pointer itself when there is none.
#define CORE_TRANSLATE 6
// host at start-up -> CORE_ID. Payload in: const char* language name, or null to ask
// only. Result: const char* to the current language name (owned by the host).
#define CORE_SET_LANGUAGE 7
// host core -> BROADCAST_ID after each language change. Payload null. Result 0.
#define CORE_LANGUAGE_CHANGED 8
// any -> CORE_ID. Payload in: const char* window title; null does nothing. Result 0.
#define CORE_SET_TITLE 9
