#pragma once
// Local notifications. This platform shows none: each scheduled one is kept as the file
// "/qel_notification_<ID>" in the write folder (int32 due unix time, uint32 byte length, the
// UTF-8 message) so that scripts can query, replace and cancel it, and the frame's poll deletes
// the files whose time has passed.

namespace QEL {

// The expiry poll, called at every SWAP with the script timer: it looks at the files at most once
// every 5 seconds of script time, and at once when the timer went back.
void ExpireLocalNotifications(float scriptSeconds);

} // namespace QEL
