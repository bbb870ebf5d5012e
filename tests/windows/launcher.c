/* Starts a Windows program the way a Windows desktop does, for the tests under Wine, whose
 * own programs inherit the Unix environment (DISPLAY, HOME, XDG_*, LANG...) that no Windows
 * PC has:
 *
 *   launcher [--user NAME] [--set NAME=VALUE]... [--output FILE] [--drop FILE]
 *            PROGRAM [ARGUMENT...]
 *       Starts PROGRAM as Explorer does on a double-click: CreateProcessW with an
 *       environment made from scratch (a fresh session of the user NAME, with the folders
 *       of the user's profile made if missing), PROGRAM's folder as the working directory,
 *       detached from any console and with no standard handles, and waits for it; exits
 *       with its exit code. --drop FILE starts it as a file dropped on it: FILE's full path
 *       is its one argument. --set adds a variable to the environment. --output FILE gives
 *       it standard output and error in FILE (and the null device as input), as a console
 *       user's "start /wait PROGRAM > FILE 2>&1" would.
 *   launcher --list FOLDER
 *       The names in FOLDER as FindFirstFileW reads them, in UTF-8, one a line.
 *   launcher --mkdir FOLDER
 *       Makes FOLDER and the folders above it that are missing.
 *
 * Everything it prints is UTF-8; its own failures go to standard error with exit code
 * 120 and above, above every code the programs under test end with. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

enum { kUsage = 120, kCannotStart = 121, kCannotList = 122, kCannotMake = 123 };

static void write_utf8(HANDLE stream, const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  if (bytes <= 1) return;
  char* utf8 = malloc((size_t)bytes);
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, bytes, NULL, NULL);
  DWORD written = 0;
  WriteFile(stream, utf8, (DWORD)(bytes - 1), &written, NULL);
  free(utf8);
}

static int fail(int code, const wchar_t* what, const wchar_t* name) {
  wchar_t line[2048];
  _snwprintf(line, 2047, L"launcher: %ls %ls (error %lu)\n", what, name ? name : L"",
             (unsigned long)GetLastError());
  line[2047] = L'\0';
  write_utf8(GetStdHandle(STD_ERROR_HANDLE), line);
  return code;
}

/* A growing wide string. */
struct text {
  wchar_t* chars;
  size_t length, room;
};

static void append(struct text* text, const wchar_t* more, size_t count) {
  if (text->length + count + 1 > text->room) {
    text->room = (text->length + count + 1) * 2;
    text->chars = realloc(text->chars, text->room * sizeof(wchar_t));
  }
  memcpy(text->chars + text->length, more, count * sizeof(wchar_t));
  text->length += count;
  text->chars[text->length] = L'\0';
}

static void append_text(struct text* text, const wchar_t* more) {
  append(text, more, wcslen(more));
}

/* One argument as the C runtime of the child splits its command line again: in quotes
 * when it has a space, a tab or a quote, with the backslashes before a quote doubled. */
static void append_argument(struct text* line, const wchar_t* argument, int always_quoted) {
  if (line->length > 0) append_text(line, L" ");
  if (!always_quoted && argument[0] != L'\0' && wcspbrk(argument, L" \t\n\v\"") == NULL) {
    append_text(line, argument);
    return;
  }
  append_text(line, L"\"");
  size_t backslashes = 0;
  for (const wchar_t* c = argument; *c != L'\0'; ++c) {
    if (*c == L'\\') {
      ++backslashes;
      continue;
    }
    if (*c == L'"') backslashes = backslashes * 2 + 1;
    for (; backslashes > 0; --backslashes) append_text(line, L"\\");
    append(line, c, 1);
  }
  for (backslashes *= 2; backslashes > 0; --backslashes) append_text(line, L"\\");
  append_text(line, L"\"");
}

static int make_folders(const wchar_t* folder) {
  wchar_t path[MAX_PATH * 4];
  if (GetFullPathNameW(folder, MAX_PATH * 4, path, NULL) == 0) return 0;
  /* Each folder from the top down, past the drive's root. */
  for (wchar_t* c = path + 3; ; ++c) {
    if (*c == L'\\' || *c == L'\0') {
      const wchar_t kept = *c;
      *c = L'\0';
      if (!CreateDirectoryW(path, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) return 0;
      *c = kept;
      if (kept == L'\0') return 1;
    }
  }
}

static int list_folder(const wchar_t* folder) {
  struct text pattern = {0};
  append_text(&pattern, folder);
  append_text(&pattern, L"\\*");
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern.chars, &found);
  if (search == INVALID_HANDLE_VALUE) return fail(kCannotList, L"cannot list", folder);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  do {
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    write_utf8(out, found.cFileName);
    write_utf8(out, L"\n");
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return 0;
}

/* The variables of a fresh session of `user`, sorted by name as Windows keeps them, then
 * those given with --set; as an environment block (NAME=VALUE, each ended by a null, one
 * more null at the end). */
static wchar_t* session_environment(const wchar_t* user, wchar_t** extra, int extra_count) {
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  const wchar_t drive[3] = {windows[0], L':', L'\0'};
  SYSTEM_INFO system;
  GetNativeSystemInfo(&system);
  wchar_t processors[16];
  _snwprintf(processors, 16, L"%lu", (unsigned long)system.dwNumberOfProcessors);
  processors[15] = L'\0';

  wchar_t profile[MAX_PATH], home_path[MAX_PATH], roaming[MAX_PATH], local[MAX_PATH],
      temp[MAX_PATH], path[MAX_PATH * 2], comspec[MAX_PATH], programs[MAX_PATH],
      common[MAX_PATH], program_data[MAX_PATH], public_profile[MAX_PATH];
  _snwprintf(profile, MAX_PATH, L"%ls\\users\\%ls", drive, user);
  _snwprintf(home_path, MAX_PATH, L"\\users\\%ls", user);
  _snwprintf(roaming, MAX_PATH, L"%ls\\AppData\\Roaming", profile);
  _snwprintf(local, MAX_PATH, L"%ls\\AppData\\Local", profile);
  _snwprintf(temp, MAX_PATH, L"%ls\\Temp", local);
  _snwprintf(path, MAX_PATH * 2, L"%ls\\system32;%ls;%ls\\System32\\Wbem", windows, windows,
             windows);
  _snwprintf(comspec, MAX_PATH, L"%ls\\system32\\cmd.exe", windows);
  _snwprintf(programs, MAX_PATH, L"%ls\\Program Files", drive);
  _snwprintf(common, MAX_PATH, L"%ls\\Common Files", programs);
  _snwprintf(program_data, MAX_PATH, L"%ls\\ProgramData", drive);
  _snwprintf(public_profile, MAX_PATH, L"%ls\\users\\Public", drive);
  /* The profile is there in a session: its folders are made as the user's first logon
   * makes them. */
  make_folders(roaming);
  make_folders(temp);

  const wchar_t* session[][2] = {
      {L"ALLUSERSPROFILE", program_data},
      {L"APPDATA", roaming},
      {L"CommonProgramFiles", common},
      {L"COMPUTERNAME", L"KAKKA-PC"},
      {L"ComSpec", comspec},
      {L"HOMEDRIVE", drive},
      {L"HOMEPATH", home_path},
      {L"LOCALAPPDATA", local},
      {L"NUMBER_OF_PROCESSORS", processors},
      {L"OS", L"Windows_NT"},
      {L"Path", path},
      {L"PATHEXT", L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"},
      {L"PROCESSOR_ARCHITECTURE", L"AMD64"},
      {L"ProgramData", program_data},
      {L"ProgramFiles", programs},
      {L"PUBLIC", public_profile},
      {L"SystemDrive", drive},
      {L"SystemRoot", windows},
      {L"TEMP", temp},
      {L"TMP", temp},
      {L"USERDOMAIN", L"KAKKA-PC"},
      {L"USERNAME", user},
      {L"USERPROFILE", profile},
      {L"windir", windows},
  };
  struct text block = {0};
  for (size_t i = 0; i < sizeof session / sizeof session[0]; ++i) {
    append_text(&block, session[i][0]);
    append_text(&block, L"=");
    append_text(&block, session[i][1]);
    append(&block, L"", 1);
  }
  for (int i = 0; i < extra_count; ++i) {
    append_text(&block, extra[i]);
    append(&block, L"", 1);
  }
  append(&block, L"", 1);
  return block.chars;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"--list") == 0) return list_folder(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"--mkdir") == 0)
    return make_folders(argv[2]) ? 0 : fail(kCannotMake, L"cannot make", argv[2]);

  const wchar_t* user = L"kakka";
  const wchar_t* output = NULL;
  const wchar_t* dropped = NULL;
  wchar_t** extra = calloc((size_t)argc, sizeof(wchar_t*));
  int extra_count = 0;
  int next = 1;
  for (; next + 1 < argc && wcsncmp(argv[next], L"--", 2) == 0; next += 2) {
    if (wcscmp(argv[next], L"--user") == 0) {
      user = argv[next + 1];
    } else if (wcscmp(argv[next], L"--set") == 0 && wcschr(argv[next + 1], L'=') != NULL) {
      extra[extra_count++] = argv[next + 1];
    } else if (wcscmp(argv[next], L"--output") == 0) {
      output = argv[next + 1];
    } else if (wcscmp(argv[next], L"--drop") == 0) {
      dropped = argv[next + 1];
    } else {
      return fail(kUsage, L"unknown option", argv[next]);
    }
  }
  if (next >= argc) return fail(kUsage, L"no program given", NULL);

  wchar_t program[MAX_PATH * 4];
  wchar_t* file_part = NULL;
  if (GetFullPathNameW(argv[next], MAX_PATH * 4, program, &file_part) == 0 || file_part == NULL)
    return fail(kCannotStart, L"no such program", argv[next]);
  wchar_t folder[MAX_PATH * 4];
  wcsncpy(folder, program, (size_t)(file_part - program));
  folder[file_part - program] = L'\0';

  struct text command_line = {0};
  append_argument(&command_line, program, 1);
  if (dropped != NULL) {
    wchar_t full[MAX_PATH * 4];
    if (GetFullPathNameW(dropped, MAX_PATH * 4, full, NULL) == 0)
      return fail(kCannotStart, L"no such file to drop", dropped);
    append_argument(&command_line, full, 0);
  }
  for (int i = next + 1; i < argc; ++i) append_argument(&command_line, argv[i], 0);

  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  /* Made first: it makes the profile's folders, where the output may go. */
  wchar_t* environment = session_environment(user, extra, extra_count);
  BOOL inherit = FALSE;
  HANDLE output_file = INVALID_HANDLE_VALUE, null_input = INVALID_HANDLE_VALUE;
  if (output != NULL) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
    output_file = CreateFileW(output, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inheritable, OPEN_EXISTING, 0, NULL);
    if (output_file == INVALID_HANDLE_VALUE || null_input == INVALID_HANDLE_VALUE)
      return fail(kCannotStart, L"cannot open", output);
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = output_file;
    startup.hStdError = output_file;
    inherit = TRUE;
  }

  PROCESS_INFORMATION process;
  if (!CreateProcessW(program, command_line.chars, NULL, NULL, inherit,
                      DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, environment, folder,
                      &startup, &process))
    return fail(kCannotStart, L"cannot start", program);
  CloseHandle(process.hThread);
  if (output_file != INVALID_HANDLE_VALUE) CloseHandle(output_file);
  if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = kCannotStart;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return (int)code;
}
