// The menu command ｱﾄﾞﾚｽ出力: the loop marks appended to MARKADRS.TXT; a failure is shown,
// success is silent and draws nothing.
#pragma once

void export_mark_addresses();
