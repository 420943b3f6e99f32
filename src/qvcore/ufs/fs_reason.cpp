/*
 * Turns the last native error code into text and sends it out as an error message.
 */
#include "qvcore/ufs/fs_reason.h"

#include "platform/native_error.h"
#include "qvcore/messages/messages.h"

namespace zarun {

void fs_reason_clear() { platform::native_error_clear(); }

void fs_reason_report() {
  const int code = platform::native_error_last();
  if (code == 0) return;
  // The code is cleared once read, so a second call reports nothing.
  platform::native_error_clear();
  char text[256];
  platform::native_error_text(code, text, sizeof(text));
  msg_error("[fs] Reason: %s", text);
}

}  // namespace zarun
