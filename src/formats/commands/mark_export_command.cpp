// The menu command ｱﾄﾞﾚｽ出力 (declared with its writer in formats/mark_export.hpp, which the
// main loop's table reads): a failure is shown, success is silent and draws nothing.
#include "formats/mark_export.hpp"
#include "ui/dialogs/dialogs.hpp"

void export_mark_addresses() { show_error(append_mark_addresses()); }
