"""A file system filled up, for the tests of writes that find no room."""
import os


def fill_disk(path):
    """Writes `path` until its file system is full."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT)
    for chunk in (65536, 4096, 1):
        try:
            while os.write(fd, bytes(chunk)) > 0:
                pass
        except OSError:
            pass
    os.close(fd)
