/* A stand-in for ffmpeg.exe in the tests: reads every "-i pipe:N" input to its end, each on
 * a thread of its own (as ffmpeg takes them side by side), and writes into the output file
 * (the last argument, "file:PATH") one line per input: its descriptor, how many bytes came
 * and the first four of them in hex. So a test sees what kakkademo.exe handed over through
 * each descriptor, descriptor 3 included. */
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

struct input {
  int fd;
  unsigned long long bytes;
  unsigned char first[4];
};

static DWORD WINAPI drain(LPVOID argument) {
  struct input* input = argument;
  unsigned char buffer[65536];
  for (;;) {
    const int count = _read(input->fd, buffer, sizeof buffer);
    if (count <= 0) break;
    for (int i = 0; i < count && input->bytes + (unsigned)i < 4; ++i) input->first[input->bytes + i] = buffer[i];
    input->bytes += (unsigned)count;
  }
  return 0;
}

int main(int argc, char** argv) {
  struct input inputs[8];
  HANDLE threads[8];
  int count = 0;
  for (int i = 1; i + 1 < argc && count < 8; ++i) {
    if (strcmp(argv[i], "-i") == 0 && strncmp(argv[i + 1], "pipe:", 5) == 0) {
      memset(&inputs[count], 0, sizeof inputs[count]);
      inputs[count].fd = atoi(argv[i + 1] + 5);
      _setmode(inputs[count].fd, 0x8000 /* _O_BINARY */);
      threads[count] = CreateThread(NULL, 0, drain, &inputs[count], 0, NULL);
      ++count;
    }
  }
  if (count > 0) WaitForMultipleObjects((DWORD)count, threads, TRUE, INFINITE);
  const char* output = argv[argc - 1];
  if (strncmp(output, "file:", 5) == 0) output += 5;
  FILE* file = fopen(output, "wb");
  if (file == NULL) {
    fprintf(stderr, "fake ffmpeg: cannot write %s\n", output);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    fprintf(file, "pipe:%d %llu %02x%02x%02x%02x\n", inputs[i].fd, inputs[i].bytes,
            inputs[i].first[0], inputs[i].first[1], inputs[i].first[2], inputs[i].first[3]);
  }
  return fclose(file) == 0 ? 0 : 1;
}
