#include "hosts/record/video/child_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "kit/path_text.h"

namespace kakka {

namespace {

constexpr DWORD kPipeBytes = 1 << 20;
// The exit code of a child ended by kill(), one of the system's error codes, as a crash
// gives (STATUS_CONTROL_C_EXIT): neither counts as exiting normally.
constexpr UINT kKilledExitCode = 0xC000013A;

// The C runtime's flags for a descriptor handed to a child (its lowio "osfile" bits).
constexpr unsigned char kOpen = 0x01;
constexpr unsigned char kPipe = 0x08;
constexpr unsigned char kDevice = 0x40;

HANDLE as_handle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument as the C runtime of the child splits its command line again: in quotes,
// with the backslashes before a quote doubled.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// A pipe whose reading end the child inherits and whose writing end stays here, made
// roomy: writer and reader then each run a few frames ahead of the other.
bool open_input_pipe(HANDLE& child_end, HANDLE& our_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&child_end, &our_end, &inherit, kPipeBytes)) return false;
  SetHandleInformation(our_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// An inheritable copy of `handle` (null when it is none).
HANDLE inheritable_copy(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

unsigned char runtime_flags(HANDLE handle) {
  if (handle == nullptr) return 0;
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: return kOpen | kPipe;
    case FILE_TYPE_CHAR: return kOpen | kDevice;
    default: return kOpen;
  }
}

void close_handle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

void close_if_open(int& fd) {
  if (fd >= 0) _close(std::exchange(fd, -1));
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::optional<std::string> find_program_on_path(std::string_view name,
                                                const std::filesystem::path& program_directory) {
  const std::filesystem::path file = std::string(name) + ".exe";
  // Beside this program first: a zip unpacked with ffmpeg.exe put next to it.
  if (!program_directory.empty() && is_file(program_directory / file)) {
    return utf8_text(program_directory / file);
  }
  // PATH as the system keeps it, in UTF-16: its folders may have any name.
  std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  if (path.empty()) return std::nullopt;
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  std::wstring_view rest(path);
  while (true) {
    const std::size_t separator = rest.find(L';');
    std::wstring_view dir = rest.substr(0, separator);
    // Quotes around an entry are allowed in Windows' PATH.
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / file;
      if (is_file(candidate)) return utf8_text(candidate);
    }
    if (separator == std::wstring_view::npos) return std::nullopt;
    rest.remove_prefix(separator + 1);
  }
}

std::optional<ChildProcess> ChildProcess::start(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                bool feed_stdin, bool feed_extra,
                                                int error_fd) {
  std::wstring command_line;
  for (const std::string& argument : arguments) append_quoted(command_line, widen(argument));

  HANDLE stdin_child = nullptr, stdin_ours = nullptr, extra_child = nullptr, extra_ours = nullptr;
  auto close_all = [&] {
    for (HANDLE* handle : {&stdin_child, &stdin_ours, &extra_child, &extra_ours}) close_handle(*handle);
  };
  if ((feed_stdin && !open_input_pipe(stdin_child, stdin_ours)) ||
      (feed_extra && !open_input_pipe(extra_child, extra_ours))) {
    close_all();
    return std::nullopt;
  }
  // Input that is not fed is the null device; output and error are this program's own,
  // error redirected to `error_fd` when given.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_input = nullptr;
  if (!feed_stdin) {
    null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  }
  HANDLE output = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
  HANDLE error = inheritable_copy(error_fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(error_fd))
                                                : GetStdHandle(STD_ERROR_HANDLE));
  const HANDLE input = feed_stdin ? stdin_child : null_input;

  // The C runtime's descriptors 0 to 3 of the child: a count, a flag byte each, then the
  // handles, unaligned, as the runtime reads them at its start.
  const HANDLE descriptors[4] = {input, output, error, extra_child};
  constexpr int kCount = 4;
  std::vector<unsigned char> block(sizeof(int) + kCount + kCount * sizeof(HANDLE), 0);
  std::memcpy(block.data(), &kCount, sizeof(int));
  for (int i = 0; i < kCount; ++i) {
    block[sizeof(int) + static_cast<std::size_t>(i)] = runtime_flags(descriptors[i]);
    const HANDLE handle = descriptors[i] != nullptr ? descriptors[i] : INVALID_HANDLE_VALUE;
    std::memcpy(block.data() + sizeof(int) + kCount + static_cast<std::size_t>(i) * sizeof(HANDLE),
                &handle, sizeof(HANDLE));
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  startup.cbReserved2 = static_cast<WORD>(block.size());
  startup.lpReserved2 = block.data();
  // A group of its own: Ctrl+C in the console reaches this program alone, which then ends
  // the child's input in good order. Without a console of ours (started from the desktop)
  // the child opens no console window either.
  DWORD flags = CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  if (GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
  PROCESS_INFORMATION process{};
  std::wstring application = widen(program);
  const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                      TRUE, flags, nullptr, nullptr, &startup, &process);
  close_handle(stdin_child);
  close_handle(extra_child);
  close_handle(null_input);
  close_handle(output);
  close_handle(error);
  if (!started) {
    close_all();
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  ChildProcess child;
  child.pid_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  if (stdin_ours != nullptr) {
    child.stdin_fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(stdin_ours), _O_WRONLY | _O_BINARY);
    stdin_ours = nullptr;
  }
  if (extra_ours != nullptr) {
    child.extra_fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(extra_ours), _O_WRONLY | _O_BINARY);
    extra_ours = nullptr;
  }
  return child;
}

bool ChildProcess::write_all(const void* data, std::size_t bytes, Input input) {
  const int fd = input_fd(input);
  if (fd < 0) return false;
  const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto* next = static_cast<const unsigned char*>(data);
  while (bytes > 0) {
    const DWORD chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
    DWORD written = 0;
    // A broken pipe (the child has gone) fails the write.
    if (!WriteFile(pipe, next, chunk, &written, nullptr)) return false;
    next += written;
    bytes -= written;
    bytes_taken_ += written;
  }
  return true;
}

void ChildProcess::close_input(Input input) {
  close_if_open(input_fd(input));
}

void ChildProcess::wait_until_ended() {
  if (pid_ < 0) return;
  WaitForSingleObject(as_handle(pid_), INFINITE);
}

void ChildProcess::kill() {
  if (pid_ >= 0) TerminateProcess(as_handle(pid_), kKilledExitCode);
}

int ChildProcess::finish() {
  close_input(Input::standard);
  close_input(Input::extra);
  if (pid_ < 0) return -1;
  const HANDLE process = as_handle(std::exchange(pid_, -1));
  DWORD code = 0;
  const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process, &code);
  CloseHandle(process);
  // A process ended from outside (TerminateProcess, a crash) did not exit normally.
  if (!ended || code >= 0xC0000000u) return -1;
  return static_cast<int>(code);
}

}  // namespace kakka
