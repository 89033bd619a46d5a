// Stand-in for the kernel's full driver header: what a filter needs is all in wdm.h.
#pragma once
#include <wdm.h>
