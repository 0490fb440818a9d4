#include "launcher_ui/cardpicker.h"
namespace cardpicker {
Choice choose(const Request&, const DialogFn&, const LastErrorFn&) { return {}; }
bool system_dialog(DialogRecord&) { return false; }
unsigned long system_dialog_error() { return 1; }
}
