/* A host as the file manager is one: written in C with nothing of the extension's headers,
 * it loads qmwebaccess.dll by full path from a folder of the extension's own, reads its
 * information record byte by byte, and calls the plugin's operations by their slot numbers
 * through its table, the way code built by another compiler would.
 *
 * Usage: foreign_host.exe FOLDER   (the folder holding qmwebaccess.dll)
 * Prints one line per check and exits with 0 when all of them held. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* The three exports are declared __cdecl, and each GetProcAddress result is cast to one of these
   types. */
typedef int(__cdecl *GetExtensionInfoFunction)(int flag, void *record);
typedef void *(__cdecl *CreateFunction)(int flag);
typedef int(__cdecl *DeleteFunction)(void *plugin, int flag);

/* The plugin's slots, numbered from 1 as the host numbers them. */
typedef void *(*DeletingDestructorSlot)(void *self, unsigned flags);
/* Each slot takes the plugin itself as its first argument, as a member call passes it. */
typedef int (*IntSlot)(void *self);
/* unsigned char stands in for a C++ bool return. */
typedef unsigned char (*BoolSlot)(void *self);
typedef void (*VoidSlot)(void *self);
typedef int (*SetHostSlot)(void *self, void *host);
typedef const char *(*NarrowTextSlot)(void *self);
typedef const wchar_t *(*WideTextSlot)(void *self);
/* The plugin may write its answer through `result`. The return value says whether the message was
   handled. */
typedef int (*MessageSlot)(void *self, int code, intptr_t first, intptr_t second, intptr_t *result);
typedef int (*ShutdownSlot)(void *self, unsigned char *flag);

/* The record spans kRecordSize bytes. The buffer is larger so that any write beyond the record
   shows up. */
enum { kRecordSize = 1356, kBufferSize = 2048 };

/* Counts the failed checks. wmain's exit code and final line both come from it. */
static int failures = 0;

static void Check(int holds, const char *what) {
  printf("%s: %s\n", holds ? "ok" : "FAILED", what);
  if (!holds) ++failures;
}

/* A function pointer of no particular type: the table holds them, GetProcAddress hands one out,
 * and each is cast to its own type where it is called. */
typedef void (*AnySlot)(void);

/* The plugin's first pointer-sized field is read as its table of function pointers, and slot
   number 1 is table[0]. */
static AnySlot Slot(void *plugin, int number) {
  AnySlot *table = *(AnySlot **)plugin;
  return table[number - 1];
}

/* The UTF-16 text at `offset`, zero-padded to `units` units. */
static int HasWideText(const unsigned char *record, int offset, int units, const wchar_t *text) {
  size_t length = wcslen(text);
  for (int i = 0; i < units; ++i) {
    wchar_t unit;
    memcpy(&unit, record + offset + 2 * i, sizeof unit);
    /* Every one of `units` units is compared, so text shorter than the field must be followed by
       zeros throughout it. The 2-byte step matches wchar_t on Windows, and memcpy avoids
       misaligned reads. */
    if (unit != ((size_t)i < length ? text[i] : L'\0')) return 0;
  }
  return 1;
}

/* memcpy reads four bytes at any offset without an aligned int32 access. The value is in the
   machine's byte order. */
static int32_t IntegerAt(const unsigned char *record, int offset) {
  int32_t value;
  memcpy(&value, record + offset, sizeof value);
  return value;
}

/* The text must be exactly 32 characters, each a digit or an uppercase A to F, so lowercase hex
   fails. */
static int IsIdentifier(const char *text) {
  if (strlen(text) != 32) return 0;
  for (int i = 0; i < 32; ++i) {
    if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F'))) return 0;
  }
  return 1;
}

/* `identifier` receives the 32 characters at byte 1310 plus a terminator, so that CheckSlots can
   compare slots 6 and 7 with it. */
static void CheckRecord(GetExtensionInfoFunction getInfo, char identifier[33]) {
  unsigned char record[kBufferSize];
  /* The 0xCC fill lets bytes the extension never writes be told apart from bytes it does. */
  memset(record, 0xCC, sizeof record);
  Check(!getInfo(1, record), "GetExtensionInfo refuses flag 1");
  Check(!getInfo(0, NULL), "GetExtensionInfo refuses a null record");
  Check(getInfo(0, record) != 0, "GetExtensionInfo fills the record");
  Check(HasWideText(record, 0, 100, L"QM WebAccess"), "display name at byte 0");
  /* Author and address are only checked for being non-empty or starting with "https". The unit 198
     bytes into each 200-byte field must be zero. */
  Check(record[200] != 0 && HasWideText(record, 200 + 198, 1, L""), "an author at byte 200");
  Check(HasWideText(record, 400, 5, L"https") && HasWideText(record, 400 + 198, 1, L""), "an https address at 400");
  Check(HasWideText(record, 600, 250, L"Access files using the browser"), "description at byte 600");
  Check(HasWideText(record, 1100, 100, L"DIDozIdadar"), "internal name at byte 1100");
  /* The version is narrow text, not UTF-16: seven characters and then three zero bytes in a
     10-byte field. */
  Check(memcmp(record + 1300, "0.5.0.0\0\0\0", 10) == 0, "version at byte 1300");
  memcpy(identifier, record + 1310, 32);
  identifier[32] = '\0';
  /* The two bytes after the 32 identifier characters, 1342 and 1343, must be zero. */
  Check(IsIdentifier(identifier) && record[1342] == 0 && record[1343] == 0, "identifier at byte 1310");
  Check(IntegerAt(record, 1344) == 8448 && IntegerAt(record, 1348) == 2080700 && IntegerAt(record, 1352) == 2000,
        "host values at bytes 1344, 1348 and 1352");
  int untouched = 1;
  /* Any byte from 1356 to 2047 that is no longer 0xCC shows that the record overran. */
  for (int i = kRecordSize; i < kBufferSize; ++i) untouched &= record[i] == 0xCC;
  Check(untouched, "nothing written past byte 1356");
}

static void CheckSlots(void *plugin, const char *identifier) {
  wchar_t wideIdentifier[33];
  /* Copies 33 bytes, terminator included, widening each one. This suffices because the identifier
     holds only hex digits. */
  for (int i = 0; i < 33; ++i) wideIdentifier[i] = (wchar_t)(unsigned char)identifier[i];

  ((VoidSlot)Slot(plugin, 3))(plugin);
  Check(((IntSlot)Slot(plugin, 4))(plugin) == 8192, "slot 4 returns 8192");
  /* A null host is passed, and 1 is still expected. */
  Check(((SetHostSlot)Slot(plugin, 5))(plugin, NULL) == 1, "slot 5 stores the host and returns 1");
  Check(strcmp(((NarrowTextSlot)Slot(plugin, 6))(plugin), identifier) == 0, "slot 6 is the narrow identifier");
  Check(wcscmp(((WideTextSlot)Slot(plugin, 7))(plugin), wideIdentifier) == 0, "slot 7 is the wide identifier");
  Check(((BoolSlot)Slot(plugin, 8))(plugin) == 0, "slot 8 returns false");

  MessageSlot onMessage = (MessageSlot)Slot(plugin, 9);
  intptr_t result = -1;
  /* result is preset to -1 so that it can be seen whether a handled message writes. 21022 must be
     handled without writing. */
  Check(onMessage(plugin, 21022, 0, 0, &result) == 1 && result == -1, "slot 9 handles a host notification");
  /* 20500 asks for a command's state, with the command id in `second`. 35000 must answer 1 and
     35001 must answer 4. */
  Check(onMessage(plugin, 20500, 0, 35000, &result) == 1 && result == 1, "slot 9 answers Start enabled");
  Check(onMessage(plugin, 20500, 0, 35001, &result) == 1 && result == 4, "slot 9 answers Stop disabled");
  /* Reset so that the unanswered case can show result still untouched. */
  result = -1;
  Check(onMessage(plugin, 20500, 0, 35003, &result) == 0 && result == -1, "slot 9 leaves Save layout unanswered");
  Check(onMessage(plugin, 12345, 0, 0, &result) == 0, "slot 9 ignores an unknown message");

  int zeros = 1;
  for (int slot = 10; slot <= 14; ++slot) zeros &= ((IntSlot)Slot(plugin, slot))(plugin) == 0;
  /* Slot 15 is skipped here because it takes a flag pointer and shuts the plugin down, so it is
     called last. */
  for (int slot = 16; slot <= 18; ++slot) zeros &= ((IntSlot)Slot(plugin, slot))(plugin) == 0;
  Check(zeros, "slots 10 to 14 and 16 to 18 return 0");
  unsigned char flag = 0;
  Check(((ShutdownSlot)Slot(plugin, 15))(plugin, &flag) == 1, "slot 15 shuts down and returns 1");
}

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: foreign_host FOLDER\n");
    return 2;
  }
  /* The buffer has room beyond the MAX_PATH * 3 limit given to GetFullPathNameW for the backslash
     and DLL name that wcscat appends. */
  wchar_t path[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(argv[1], MAX_PATH * 3, path, NULL);
  /* A zero return is an error, and a length at or above the limit did not fit. Either case gives
     exit code 2, as bad usage does. */
  if (length == 0 || length >= MAX_PATH * 3) return 2;
  if (path[length - 1] != L'\\') wcscat(path, L"\\");
  wcscat(path, L"qmwebaccess.dll");

  /* The DLL is loaded by its full path, so the copy in the given folder is the one loaded. */
  HMODULE library = LoadLibraryW(path);
  if (library == NULL) {
    printf("FAILED: cannot load %ls (error %lu)\n", path, GetLastError());
    return 1;
  }
  printf("ok: loaded %ls\n", path);
  /* The (AnySlot) cast in between turns the FARPROC into a plain function pointer before it is
     cast to the specific type. */
  GetExtensionInfoFunction getInfo = (GetExtensionInfoFunction)(AnySlot)GetProcAddress(library, "GetExtensionInfo");
  CreateFunction create = (CreateFunction)(AnySlot)GetProcAddress(library, "Create");
  DeleteFunction destroy = (DeleteFunction)(AnySlot)GetProcAddress(library, "Delete");
  Check(getInfo != NULL && create != NULL && destroy != NULL, "the three exports are there");
  /* Stops here, because nothing below can run without all three exports. */
  if (failures != 0) return 1;

  char identifier[33];
  CheckRecord(getInfo, identifier);

  Check(create(1) == NULL, "Create refuses flag 1");
  void *plugin = create(0);
  Check(plugin != NULL, "Create makes a plugin");
  if (plugin == NULL) return 1;
  CheckSlots(plugin, identifier);
  /* Destroys through the table's first slot with flag 1, which must hand back the same pointer.
     Delete must then report 0 for that pointer. */
  Check(((DeletingDestructorSlot)Slot(plugin, 1))(plugin, 1) == plugin, "slot 1 with flag 1 destroys the plugin");
  Check(!destroy(plugin, 0), "Delete no longer knows the destroyed plugin");

  void *second = create(0);
  Check(second != NULL, "Create makes a second plugin");
  /* The flag-1 refusal leaves the second plugin alive. Delete then succeeds once and refuses the
     same pointer afterwards. */
  Check(!destroy(second, 1), "Delete refuses flag 1");
  Check(!destroy(NULL, 0), "Delete refuses null");
  Check(destroy(second, 0), "Delete destroys the second plugin");
  Check(!destroy(second, 0), "Delete refuses it once it is gone");

  FreeLibrary(library);
  /* The count is used only by the failure format. The success string ignores the extra argument. */
  printf(failures == 0 ? "all checks held\n" : "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
