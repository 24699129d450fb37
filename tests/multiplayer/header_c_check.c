/* The public header is plain C: this program includes it in a C translation unit and takes the
   address of a few declarations (without calling them, so the library need not be linked). */
#include "zarvik.h"

#include <stdio.h>

typedef ZRV_TEXT (*VersionFn)(void);
typedef int32_t (*CallbackFn)(ZRV_CALLBACK);

int main(void) {
  VersionFn version = 0;
  CallbackFn callback = 0;
  int checks = (ZRV_STRING_BSTR_BYTES == 4) + (ZRV_ERRORS_LOG == 2) + (ZRV_TYPE_RAW == -128) +
               (ZRV_MSG_DOWNLOAD_DATA == 33) + (ZRV_ERR_GROUP_MEMBERS == 99) +
               (sizeof(ZRV_GROUPLIST) == sizeof(void*));
  (void)version;
  (void)callback;
  if (checks != 6) {
    fprintf(stderr, "constants differ\n");
    return 1;
  }
  ZRV_FreeSystemString(NULL);
  return 0;
}
