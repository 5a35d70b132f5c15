#pragma once
// The authorisation to record audio. Linux asks no permission: recording is
// authorised when an input device exists, and restricted (nothing the user
// can grant) when there is none.
namespace MicrophoneAccess {
enum class Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
Status status();
}
