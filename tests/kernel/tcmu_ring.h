/* The command ring of the kernel's user-space backstore (target_core_user),
 * in C: the kernel's header for it does not compile as C++. The ring lives in
 * the memory of /dev/uioN; the kernel puts commands in at the head, we answer
 * them in place, in order, and move the tail past them. */
#ifndef VELMORA_TCMU_RING_H
#define VELMORA_TCMU_RING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TCMU_RING_MAX_IOV 16

struct tcmu_ring;

/* One command, copied out of its ring entry: the entry's request and its
 * response share memory, so nothing may be read from it once the answer is
 * being written. The data pointers point into the shared data area, which
 * stays the command's until it is answered. */
struct tcmu_request {
  uint16_t cmd_id;
  uint8_t cdb[16];
  int cdb_length; /* as the kernel passed it: the opcode's group length */
  struct {
    uint8_t* base;
    size_t length;
  } iov[TCMU_RING_MAX_IOV];
  int iov_count;
  size_t data_length;    /* the sum of the iov lengths */
  uint32_t entry_offset; /* where the answer goes */
  uint32_t next_offset;  /* the tail after this command is answered */
};

/* The kernel gave up on these commands (the host aborted them). */
#define TCMU_RING_MAX_ABORTED 64
struct tcmu_abort_notice {
  int count;
  uint16_t cmd_ids[TCMU_RING_MAX_ABORTED];
};

/* Maps /dev/uio<index> at the size sysfs gives; NULL with errno on failure. */
struct tcmu_ring* tcmu_ring_open(int uio_index);
void tcmu_ring_close(struct tcmu_ring* ring);
int tcmu_ring_fd(const struct tcmu_ring* ring);
/* Whether the kernel takes a short data-in length with the answer. */
int tcmu_ring_reports_read_length(const struct tcmu_ring* ring);

/* Waits for the kernel's signal that commands were queued (call when poll
 * says the descriptor is readable). */
void tcmu_ring_acknowledge(struct tcmu_ring* ring);
/* The next entry not yet taken, in ring order: TCMU_RING_COMMAND with the
 * command copied into *request, TCMU_RING_ABORT with the aborted commands in
 * *notice (only when the device's tmr_notification is on), or
 * TCMU_RING_EMPTY. Padding entries are skipped. */
enum { TCMU_RING_EMPTY = 0, TCMU_RING_COMMAND = 1, TCMU_RING_ABORT = 2 };
int tcmu_ring_take(struct tcmu_ring* ring, struct tcmu_request* request,
                   struct tcmu_abort_notice* notice);
/* Answers a taken command. Commands are answered in the order they were
 * taken. read_length < 0: the whole data-in buffer counts as sent. */
void tcmu_ring_answer(struct tcmu_ring* ring, const struct tcmu_request* request, uint8_t status,
                      const uint8_t* sense, size_t sense_length, long read_length);
/* Tells the kernel that answers are waiting. */
void tcmu_ring_notify(struct tcmu_ring* ring);

/* Copies between a request's scattered data and one flat buffer. */
void tcmu_request_gather(const struct tcmu_request* request, uint8_t* out, size_t length);
void tcmu_request_scatter(const struct tcmu_request* request, const uint8_t* in, size_t length);

#ifdef __cplusplus
}
#endif

#endif
