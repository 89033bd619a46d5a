// Stand-in for the USB driver interface library's routines.
#pragma once
#include <usb.h>

#ifdef __cplusplus
extern "C" {
#endif

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType);

#ifdef __cplusplus
}
#endif
