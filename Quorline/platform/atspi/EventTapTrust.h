#pragma once
// The application's one event-tap thread, made on first use with the
// accessibility facility's trust.
#include "platform/x11/EventTapThread.h"

EventTapThread& sharedEventTapThread();
