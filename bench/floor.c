// The least a reader of a whole file can do: fresh memory of the file's
// size, and reads into it until the end. Usage: floor FILE
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct stat st;
  int fd = argc > 1 ? open(argv[1], O_RDONLY) : -1;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  size_t room = (size_t)st.st_size + 1, done = 0;
  char* text = malloc(room);
  ssize_t got = 1;
  while (text != NULL && got > 0 && done < room) {
    got = read(fd, text + done, room - done);
    if (got > 0) done += (size_t)got;
  }
  return text == NULL || got < 0;
}
