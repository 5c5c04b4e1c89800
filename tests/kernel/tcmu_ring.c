/*
 * Maps a UIO device's memory, reads the SCSI commands the kernel queued in it and writes the
 * answers back in place. Two positions drive it: the private take_offset runs ahead as entries are
 * taken, while the shared cmd_tail moves only on an answer, so a caller can hold several taken
 * commands unanswered. The working cycle is acknowledge, take until empty, answer in taken order,
 * then notify once for the batch. Neither position is guarded by a lock, so one thread at a time
 * must drive a ring.
 */
#include "tcmu_ring.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/target_core_user.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

struct tcmu_ring {
  int fd;
  uint8_t* map;
  size_t map_size;
  struct tcmu_mailbox* mailbox;
  uint32_t take_offset; /* the next entry not yet taken */
};

/* Sysfs prints the size in hexadecimal. A zero or unreadable value becomes EINVAL, so the caller
   never maps an empty region. */
static int read_map_size(int index, size_t* size) {
  char path[96];
  snprintf(path, sizeof path, "/sys/class/uio/uio%d/maps/map0/size", index);
  FILE* file = fopen(path, "r");
  if (!file) return -1;
  unsigned long long value = 0;
  const int got = fscanf(file, "%llx", &value);
  fclose(file);
  if (got != 1 || value == 0) {
    errno = EINVAL;
    return -1;
  }
  *size = (size_t)value;
  return 0;
}

struct tcmu_ring* tcmu_ring_open(int uio_index) {
  size_t size = 0;
  if (read_map_size(uio_index, &size) != 0) return NULL;
  char path[64];
  snprintf(path, sizeof path, "/dev/uio%d", uio_index);
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return NULL;
  void* map = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return NULL;
  }
  struct tcmu_ring* ring = calloc(1, sizeof *ring);
  if (!ring) {
    munmap(map, size);
    close(fd);
    errno = ENOMEM;
    return NULL;
  }
  ring->fd = fd;
  ring->map = map;
  ring->map_size = size;
  ring->mailbox = map;
  /* The version is checked before any offset in the mailbox is used, since another version may lay
     the ring out differently. errno is set after the close, which could overwrite it. */
  if (ring->mailbox->version != TCMU_MAILBOX_VERSION) {
    tcmu_ring_close(ring);
    errno = EPROTO;
    return NULL;
  }
  /* Whatever an earlier run left unanswered is taken from the tail on. */
  ring->take_offset = __atomic_load_n(&ring->mailbox->cmd_tail, __ATOMIC_ACQUIRE);
  return ring;
}

void tcmu_ring_close(struct tcmu_ring* ring) {
  if (!ring) return;
  munmap(ring->map, ring->map_size);
  close(ring->fd);
  free(ring);
}

int tcmu_ring_fd(const struct tcmu_ring* ring) { return ring->fd; }

int tcmu_ring_reports_read_length(const struct tcmu_ring* ring) {
  return (ring->mailbox->flags & TCMU_MAILBOX_FLAG_CAP_READ_LEN) != 0;
}

/* The descriptor is opened blocking, so without a pending event this read would wait. The event
   count is dropped: tcmu_ring_take finds the work by comparing positions. */
void tcmu_ring_acknowledge(struct tcmu_ring* ring) {
  uint32_t events = 0;
  if (read(ring->fd, &events, sizeof events) < 0 && errno != EINTR && errno != EAGAIN) {
    perror("uio read");
  }
}

static struct tcmu_cmd_entry* entry_at(struct tcmu_ring* ring, uint32_t offset) {
  return (struct tcmu_cmd_entry*)(ring->map + ring->mailbox->cmdr_off + offset);
}

/* The SCSI layer's length of a command block by its opcode group. */
static int cdb_length_of(uint8_t opcode) {
  /* The top three bits of the opcode pick the group: 0x28 gives 1, so 10 bytes; 0x88 gives 4, so
     16, the most that request->cdb holds. */
  static const int by_group[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  return by_group[(opcode >> 5) & 7];
}

int tcmu_ring_take(struct tcmu_ring* ring, struct tcmu_request* request,
                   struct tcmu_abort_notice* notice) {
  const uint32_t ring_size = ring->mailbox->cmdr_size;
  for (;;) {
    /* The acquire load makes sure that the entries the kernel wrote before moving the head are
       visible here. */
    const uint32_t head = __atomic_load_n(&ring->mailbox->cmd_head, __ATOMIC_ACQUIRE);
    if (ring->take_offset == head) return TCMU_RING_EMPTY;
    const uint32_t at = ring->take_offset;
    struct tcmu_cmd_entry* entry = entry_at(ring, at);
    const uint32_t length = tcmu_hdr_get_len(entry->hdr.len_op);
    /* Wraps at the ring's end: with a ring of 65536 bytes, an entry of 64 at 65472 is followed by
       offset 0. */
    const uint32_t next = (at + length) % ring_size;
    const int op = tcmu_hdr_get_op(entry->hdr.len_op);
    /* Padding and notices need no answer: the kernel steps over them once
     * the tail has passed. */
    ring->take_offset = next;
    if (op == TCMU_OP_TMR) {
      const struct tcmu_tmr_entry* tmr = (const struct tcmu_tmr_entry*)entry;
      uint32_t count = tmr->cmd_cnt;
      if (count > TCMU_RING_MAX_ABORTED) count = TCMU_RING_MAX_ABORTED;
      notice->count = (int)count;
      for (uint32_t i = 0; i < count; ++i) notice->cmd_ids[i] = tmr->cmd_ids[i];
      return TCMU_RING_ABORT;
    }
    if (op != TCMU_OP_CMD) continue;
    memset(request, 0, sizeof *request);
    request->cmd_id = entry->hdr.cmd_id;
    const uint8_t* cdb = ring->map + entry->req.cdb_off;
    request->cdb_length = cdb_length_of(cdb[0]);
    memcpy(request->cdb, cdb, (size_t)request->cdb_length);
    uint32_t count = entry->req.iov_cnt;
    if (count > TCMU_RING_MAX_IOV) count = TCMU_RING_MAX_IOV;
    for (uint32_t i = 0; i < count; ++i) {
      /* The kernel passes iov_base as an offset from the start of the mapping, not as an address,
         so it is added to the map. */
      request->iov[i].base = ring->map + (uintptr_t)entry->req.iov[i].iov_base;
      request->iov[i].length = entry->req.iov[i].iov_len;
      request->data_length += entry->req.iov[i].iov_len;
    }
    request->iov_count = (int)count;
    request->entry_offset = at;
    request->next_offset = next;
    return TCMU_RING_COMMAND;
  }
}

void tcmu_ring_answer(struct tcmu_ring* ring, const struct tcmu_request* request, uint8_t status,
                      const uint8_t* sense, size_t sense_length, long read_length) {
  struct tcmu_cmd_entry* entry = entry_at(ring, request->entry_offset);
  entry->hdr.uflags = 0;
  entry->rsp.scsi_status = status;
  if (sense && sense_length) {
    if (sense_length > TCMU_SENSE_BUFFERSIZE) sense_length = TCMU_SENSE_BUFFERSIZE;
    memcpy(entry->rsp.sense_buffer, sense, sense_length);
  }
  if (read_length >= 0 && tcmu_ring_reports_read_length(ring)) {
    entry->hdr.uflags |= TCMU_UFLAG_READ_LEN;
    entry->rsp.read_len = (uint32_t)read_length;
  }
  /* The release store comes last, so the kernel sees the finished answer before the moved tail.
     Answering out of order would move the tail past commands still unanswered. */
  __atomic_store_n(&ring->mailbox->cmd_tail, request->next_offset, __ATOMIC_RELEASE);
}

void tcmu_ring_notify(struct tcmu_ring* ring) {
  const uint32_t one = 1;
  /* UIO takes writes of exactly four bytes. */
  if (write(ring->fd, &one, sizeof one) < 0) perror("uio write");
}

/* Stops at the shorter of the request's data and length: 5000 bytes over two 4096-byte segments
   copy 4096, then 904. */
void tcmu_request_gather(const struct tcmu_request* request, uint8_t* out, size_t length) {
  for (int i = 0; i < request->iov_count && length > 0; ++i) {
    const size_t n = request->iov[i].length < length ? request->iov[i].length : length;
    memcpy(out, request->iov[i].base, n);
    out += n;
    length -= n;
  }
}

/* With a length below the request's data, the rest of the host's buffer stays untouched. */
void tcmu_request_scatter(const struct tcmu_request* request, const uint8_t* in, size_t length) {
  for (int i = 0; i < request->iov_count && length > 0; ++i) {
    const size_t n = request->iov[i].length < length ? request->iov[i].length : length;
    memcpy(request->iov[i].base, in, n);
    in += n;
    length -= n;
  }
}
