// The toolkit's process-wide state back to its start values (a test's fresh program).
#pragma once

void reset_ui_state();
