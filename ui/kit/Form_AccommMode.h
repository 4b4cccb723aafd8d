// TAccommMode: whether a student or upload grid shows its accommodation columns (the
// download-files dialog, the event dialog and its student list share it).
#pragma once

enum TAccommMode { amHide, amShow };
