/*
 * Builds and reads a command ring in plain memory through the structures of the kernel header,
 * playing the kernel's side for the tests. An entry is written at the head, and then the head
 * moves past it, so the order of these two steps matters. Nothing here compares the head with the
 * tail or the ring's end: the caller must leave room and pad before an entry would cross the end.
 */
#include "ring_layout.h"

#include <linux/target_core_user.h>
#include <stddef.h>
#include <string.h>

static struct tcmu_mailbox* mailbox(void* base) { return (struct tcmu_mailbox*)base; }

static void* at_head(void* base) {
  struct tcmu_mailbox* mb = mailbox(base);
  return (char*)base + mb->cmdr_off + mb->cmd_head;
}

/* Returns the old head, which is the entry's offset, then moves on with wrap-around: in a ring of
   256 bytes, head 128 and length 128 lead to 0. */
static unsigned advance(void* base, unsigned length) {
  struct tcmu_mailbox* mb = mailbox(base);
  unsigned offset = mb->cmd_head;
  mb->cmd_head = (mb->cmd_head + length) % mb->cmdr_size;
  return offset;
}

/* Operation and length share one word, the operation in the low bits, so the length must be a
   multiple of the alignment. */
static __u32 len_op(enum tcmu_opcode op, unsigned length) {
  __u32 v = 0;
  tcmu_hdr_set_op(&v, op);
  tcmu_hdr_set_len(&v, length);
  return v;
}

/* Rounds up: with an alignment of 8, 18 becomes 24 and 24 stays. */
static unsigned aligned(unsigned length) {
  return (length + TCMU_OP_ALIGN_SIZE - 1) / TCMU_OP_ALIGN_SIZE * TCMU_OP_ALIGN_SIZE;
}

void ring_init(void* base, unsigned ring_offset, unsigned ring_size, unsigned short flags) {
  struct tcmu_mailbox* mb = mailbox(base);
  memset(mb, 0, sizeof *mb);
  mb->version = TCMU_MAILBOX_VERSION;
  mb->flags = flags;
  mb->cmdr_off = ring_offset;
  mb->cmdr_size = ring_size;
}

unsigned ring_add_command(void* base, unsigned short id, unsigned cdb_offset, const unsigned char* cdb, unsigned cdb_length,
                          const unsigned long* segment_offsets, const unsigned long* segment_lengths, unsigned segments) {
  struct tcmu_cmd_entry* e = at_head(base);
  /* As the kernel sizes it: the segment list, but never less than a whole entry. */
  unsigned length = (unsigned)(offsetof(struct tcmu_cmd_entry, req.iov) + segments * sizeof(struct iovec));
  if (length < sizeof *e) length = sizeof *e;
  length = aligned(length);
  /* Clears the alignment bytes too, so nothing from an earlier lap of the ring remains. */
  memset(e, 0, length);
  e->hdr.len_op = len_op(TCMU_OP_CMD, length);
  e->hdr.cmd_id = id;
  e->req.iov_cnt = segments;
  e->req.cdb_off = cdb_offset;
  memcpy((char*)base + cdb_offset, cdb, cdb_length);
  for (unsigned i = 0; i < segments; ++i) {
    /* The segment address is an offset into the mapping, not a pointer. */
    e->req.iov[i].iov_base = (void*)segment_offsets[i];
    e->req.iov[i].iov_len = segment_lengths[i];
  }
  return advance(base, length);
}

void ring_add_pad(void* base) {
  struct tcmu_mailbox* mb = mailbox(base);
  struct tcmu_cmd_entry_hdr* h = at_head(base);
  /* Reaches exactly to the ring's end, so advance() wraps the head to 0. */
  unsigned length = mb->cmdr_size - mb->cmd_head;
  h->len_op = len_op(TCMU_OP_PAD, length);
  advance(base, length);
}

unsigned ring_add_abort(void* base, const unsigned short* ids, unsigned count) {
  struct tcmu_tmr_entry* t = at_head(base);
  unsigned length = aligned((unsigned)(sizeof *t + count * sizeof(unsigned short)));
  memset(t, 0, length);
  t->hdr.len_op = len_op(TCMU_OP_TMR, length);
  t->tmr_type = TCMU_TMR_ABORT_TASK;
  t->cmd_cnt = count;
  /* The ids follow the fixed part of the entry, two bytes each. */
  memcpy(t->cmd_ids, ids, count * sizeof(unsigned short));
  return advance(base, length);
}

/* Past ring_init, nothing here moves the tail; that is left to the handler. */
unsigned ring_tail(const void* base) { return ((const struct tcmu_mailbox*)base)->cmd_tail; }
unsigned ring_head(const void* base) { return ((const struct tcmu_mailbox*)base)->cmd_head; }

/* The offset counts from the start of the ring, as the add functions return it, not from the
   mapping. */
void ring_read_response(const void* base, unsigned entry_offset, struct ring_response* out) {
  const struct tcmu_mailbox* mb = base;
  const struct tcmu_cmd_entry* e = (const void*)((const char*)base + mb->cmdr_off + entry_offset);
  out->id = e->hdr.cmd_id;
  out->status = e->rsp.scsi_status;
  out->user_flags = e->hdr.uflags;
  out->read_length = e->rsp.read_len;
  memcpy(out->sense, e->rsp.sense_buffer, sizeof out->sense);
}

/* These functions hand the header's constants to C++ code that does not include it. */
unsigned short ring_flag_out_of_order(void) { return TCMU_MAILBOX_FLAG_CAP_OOOC; }
unsigned short ring_flag_read_length(void) { return TCMU_MAILBOX_FLAG_CAP_READ_LEN; }
unsigned char ring_user_flag_read_length(void) { return TCMU_UFLAG_READ_LEN; }
