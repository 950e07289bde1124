/*
 * Passes the append's result code straight to the error display.
 */
#include "formats/commands/mark_export_command.hpp"

#include "formats/mark_export.hpp"
#include "ui/dialogs/dialogs.hpp"

void export_mark_addresses() { show_error(append_mark_addresses()); }
