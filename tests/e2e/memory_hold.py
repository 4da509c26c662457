"""For programs that meet a shortage of memory on purpose: holds every block the allocator has
free, but a given number of spare bytes, and gives them all back.

The table of blocks is made before anything is held, so that holding and giving back allocate
nothing of Python's own while memory is short."""
import ctypes

_libc = ctypes.CDLL(None)
_libc.malloc.restype = ctypes.c_void_p
_libc.malloc.argtypes = [ctypes.c_size_t]
_libc.free.argtypes = [ctypes.c_void_p]

_MOST_BLOCKS = 100000


class MemoryHold:
    def __init__(self):
        self._blocks, self._count = [None] * _MOST_BLOCKS, 0

    def take_all_but(self, spare):
        block = 1 << 20
        while block >= 16 and self._count < _MOST_BLOCKS:
            address = _libc.malloc(block)
            if address:
                self._blocks[self._count], self._count = (address, block), self._count + 1
            else:
                block //= 2
        while spare > 0 and self._count > 0:
            self._count -= 1
            _libc.free(self._blocks[self._count][0])
            spare -= self._blocks[self._count][1]

    def release(self):
        while self._count > 0:
            self._count -= 1
            _libc.free(self._blocks[self._count][0])
