// GATE.COM's usage, GATE /?, written by the build from the settings list.
#pragma once

extern const char kDosUsage[];
