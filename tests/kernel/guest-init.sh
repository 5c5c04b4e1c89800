#!/bin/sh
# The first and only process tree of the kernel test guest (scripts/test-kernel
# builds the initramfs around it). Sets up the kernel's paths to the virtual
# device one after the other, runs the cases on each, prints one line per
# case and a closing count per stage, and powers off.
#
# Stage "scsi": LIO's loopback fabric with the user-space backstore, answered
#               by velmora-tcmu-target. Every case on the first SPEC, then the
#               device of each further SPEC in turn on the same LUN with the
#               cases every model must pass: scan, info, update.
# Stage "usb":  dummy_hcd and a FunctionFS mass-storage gadget, answered by
#               velmora-usb-function; the kernel's usb-storage binds to it.
#               Every case on the first SPEC.
#
# /velmora/specs/NN/ holds what the host made for each SPEC, first one first:
# spec, info-before.json (what --simulate SPEC info prints), components (those
# an update to the package must write) and package/ (one version ahead).
#
# Lines for the host start with "VELMORA|"; everything else on the console is
# the kernel's and the programs' own output, kept in the host's log.

export PATH=/usr/bin:/bin:/usr/sbin:/sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
modprobe configfs
mount -t configfs configfs /sys/kernel/config
mkdir -p /tmp /run/udev

SPEC_DIRS=$(printf '%s\n' /velmora/specs/*)
FIRST_SPEC_DIR=$(echo "$SPEC_DIRS" | head -n 1)
# The SPEC the cases run on: its folder, its text, its package.
use_spec() {
  SPEC_DIR=$1
  SPEC=$(cat "$1/spec")
  PACKAGE=$(ls "$1"/package/*.bin)
}
use_spec "$FIRST_SPEC_DIR"
T=/sys/kernel/config/target
G=/sys/kernel/config/usb_gadget/velmora
STAGE=setup
CASE_PREFIX=
PASSED=0
FAILED=0
CASE_LOG=/tmp/case.log
WORK=/tmp/work

say() { echo "VELMORA|$*"; }

# Seconds since boot with two decimals.
now() { cut -d' ' -f1 /proc/uptime; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

pass() {
  PASSED=$((PASSED + 1))
  say "$STAGE: $CASE ... passed (${1:+$1, }$(elapsed "$CASE_START") s)"
}

fail() {
  FAILED=$((FAILED + 1))
  say "$STAGE: $CASE ... FAILED after $(elapsed "$CASE_START") s: $1"
  [ -s "$CASE_LOG" ] && grep -vE '^[0-9]+%$' "$CASE_LOG" | tail -n 30 | sed 's/^/VELMORA|    /'
}

begin() {
  CASE=$CASE_PREFIX$1
  CASE_START=$(now)
  : >"$CASE_LOG"
  rm -rf "$WORK"
  mkdir -p "$WORK"
}

# velmora-cli as root with its own work folder; output into the case log.
cli() { velmora-cli --work-dir "$WORK" "$@" >>"$CASE_LOG" 2>&1; }
cli_json() { velmora-cli --work-dir "$WORK" --json "$@" 2>>"$CASE_LOG" | tee -a "$CASE_LOG"; }
as_tester() {
  rm -rf /home/tester/work
  su -s /bin/sh tester -c "velmora-cli --work-dir /home/tester/work $*" >>"$CASE_LOG" 2>&1
}
logged() { grep -q -- "$1" "$CASE_LOG"; }

set -o pipefail

# --- The device's program: control words and stats (device_target.h) -----
CONTROL=
control() {
  echo "$*" >"$CONTROL/control"
  rm -f "$CONTROL/stats"
  kill -HUP "$(cat "$CONTROL/ready")"
  n=0
  while [ ! -f "$CONTROL/stats" ] && [ $n -lt 500 ]; do usleep 10000; n=$((n + 1)); done
}
stat_of() { sed -n "s/^$1=//p" "$CONTROL/stats"; }
wait_for_mark() {
  n=0
  while [ ! -f "$CONTROL/mark" ] && [ $n -lt 6000 ]; do usleep 10000; n=$((n + 1)); done
  [ -f "$CONTROL/mark" ]
}
# The menu settings block: in the data memory (models 8, 9, 16-22) or in the
# settings area (the others); a fault on both hits whichever the model reads.
MENU_BLOCKS="1:0x7FC000 2:0x08080400"
on_menu_block() { for b in $MENU_BLOCKS; do printf '%s=%s ' "$1" "$b"; done; }

# The sg node whose device reports VENDOR; empty when there is none.
sg_of_vendor() {
  for d in /sys/class/scsi_generic/sg*; do
    [ -e "$d/device/vendor" ] || continue
    case "$(cat "$d/device/vendor")" in "$1"*) echo "/dev/${d##*/}"; return ;; esac
  done
}
wait_for_device() {
  n=0
  while [ -z "$(sg_of_vendor Firmware)" ] && [ $n -lt 1000 ]; do usleep 10000; n=$((n + 1)); done
  udevadm settle --timeout=10
  DEV=$(sg_of_vendor Firmware)
  [ -n "$DEV" ]
}
wait_for_no_device() {
  n=0
  while [ -n "$(sg_of_vendor Firmware)" ] && [ $n -lt 1000 ]; do usleep 10000; n=$((n + 1)); done
  udevadm settle --timeout=10
  [ -z "$(sg_of_vendor Firmware)" ]
}
owner_mode() { stat -L -c '%U:%G %a' "$1"; }

# The device leaves and comes back: on scsi the LUN is unlinked and linked
# again, on usb the gadget is unbound and bound (a USB disconnect and reconnect).
# Now and then, after a disconnect in the middle of a transfer, the kernel's
# scan of the gadget that came back got no answer to its first command and
# gave up after its 20 s, so the device stayed away and the next case failed
# for it. Then the device is unplugged and plugged in once more, as a user
# would, and the console says so.
plug_in() { if [ "$STAGE" = usb ]; then echo "$UDC" >$G/UDC; else tcmu_lun_link; fi; }
unplug() { if [ "$STAGE" = usb ]; then echo "" >$G/UDC; else rm $LOOP/lun/lun_0/velmora; fi; }
attach() {
  plug_in
  wait_for_device && return 0
  say "$STAGE: (the device did not come back when plugged in; unplugged and plugged in again)"
  unplug
  wait_for_no_device
  plug_in
  wait_for_device
}
detach() {
  unplug
  wait_for_no_device
}
reattach() { detach && attach; }

same_info() {  # expected json file; the drive number is the guest's own
  got=$(sed 's/"drive":[0-9]*/"drive":_/' "$WORK/out.json")
  want=$(sed 's/"drive":[0-9]*/"drive":_/' "$1")
  [ "$got" = "$want" ]
}
# The first "KEY":"text" of a JSON file: the result's own key comes before the
# codes added after it, which name the same fields ("version_codes").
json_text() { grep -o "\"$1\":\"[^\"]*\"" "$2" | head -n 1 | sed "s/^\"$1\":\"//; s/\"\$//"; }
# The components an update's JSON lists as written, blank-separated.
written_in() { sed -n 's/.*"written":\[\([^]]*\)\].*/\1/p' "$1" | tr -d '"' | tr ',' ' '; }
# Why the update's report in FILE is not true to the device, from the stats
# of its package: a component called written that the device does not hold
# byte for byte, or the device's word that it cannot tell. Empty when true.
untrue_report() {
  why=$(stat_of unjudged)
  if [ -n "$why" ]; then
    printf 'what the device holds cannot be judged: %s' "$why"
    return
  fi
  held=" $(stat_of holds) "
  unheld=
  for component in $(written_in "$1"); do
    case "$held" in *" $component "*) ;; *) unheld="$unheld $component" ;; esac
  done
  [ -z "$unheld" ] || printf 'reported as written, not on the device:%s' "$unheld"
}

# --- Cases ----------------------------------------------------------------
case_rule_applied() {
  begin "udev rule: the device's node is root:plugdev 0660"
  got=$(owner_mode "$DEV")
  if [ "$got" = "root:plugdev 660" ]; then pass "$DEV"; else fail "$DEV is $got"; fi
}

case_other_vendor() {
  begin "udev rule: another vendor's node is left untouched"
  got=$(owner_mode "$OTHER")
  if [ "$got" = "root:root 600" ]; then pass "$OTHER"; else fail "$OTHER is $got"; fi
}

case_scan() {
  begin "scan finds the device"
  cli_json scan >"$WORK/out.json"
  rc=$?
  model=$(sed -n 's/.*"model":\([0-9]*\).*/\1/p' "$SPEC_DIR/info-before.json")
  fw=$(json_text firmware "$SPEC_DIR/info-before.json")
  if [ $rc -eq 0 ] && grep -q "\"model\":$model," "$WORK/out.json" &&
    grep -q "\"firmware\":\"$fw\"" "$WORK/out.json"; then
    pass "model $model, $fw"
  else
    fail "exit $rc"
  fi
}

case_info() {
  begin "info shows every version as --simulate does"
  control
  cli_json info >"$WORK/out.json"
  rc=$?
  control
  INFO_COMMANDS=$(stat_of commands)
  INFO_BUSY_US=$(stat_of busy_us)
  INFO_CDB="$(stat_of block_cdb_min)..$(stat_of block_cdb_max)"
  if [ $rc -eq 0 ] && same_info "$SPEC_DIR/info-before.json"; then
    pass "$INFO_COMMANDS commands"
  else
    fail "exit $rc; expected $(cat "$SPEC_DIR/info-before.json")"
  fi
}

# The SG_IO round trip through this path, and how near info comes to it.
measure() {
  rt=$(velmora-sg-roundtrip "${DEV#/dev/sg}" 2000)
  median=$(echo "$rt" | sed -n 's/.*median_us=\([0-9]*\).*/\1/p')
  mean=$(echo "$rt" | sed -n 's/.*mean_us=\([0-9]*\).*/\1/p')
  eff=$(awk -v n="$INFO_COMMANDS" -v m="$median" -v t="$INFO_BUSY_US" \
    'BEGIN { if (t > 0) printf "%.2f", n * m / t; else print "?" }')
  per=$(awk -v n="$INFO_COMMANDS" -v t="$INFO_BUSY_US" \
    'BEGIN { if (n > 0) printf "%.0f", t / n; else print "?" }')
  say "$STAGE: performance: SG_IO round trip of a 1 KiB read: median $median us, mean $mean us;" \
    "info: $INFO_COMMANDS commands in $((INFO_BUSY_US / 1000)) ms, $per us each," \
    "link efficiency $eff; read/write blocks arrived as $INFO_CDB-byte CDBs"
}

# Every component the model takes, as the first update's JSON must list it.
components_of_model() { cat "$SPEC_DIR/components"; }

# With "once" the update is not repeated: each further SPEC's device takes
# one update, which is where the models differ (where each component goes).
case_update() {
  if [ "$1" = once ]; then
    begin "update to the package one version ahead: every component written and held"
  else
    begin "update to the package one version ahead, then again: exit 2"
  fi
  control fresh package="$PACKAGE"
  cli_json update "$PACKAGE" >"$WORK/first.json"
  rc1=$?
  control
  untrue=$(untrue_report "$WORK/first.json")
  missing=
  for c in $(components_of_model); do
    written_in "$WORK/first.json" | grep -qw "$c" || missing="$missing $c"
  done
  rc2=2
  if [ "$1" != once ]; then
    cli_json update "$PACKAGE" >"$WORK/again.json"
    rc2=$?
  fi
  if [ $rc1 -ne 0 ] || [ -n "$missing" ]; then
    fail "first update exit $rc1, not written:$missing"
  elif [ -n "$untrue" ]; then
    fail "$untrue"
  elif [ $rc2 -ne 2 ]; then
    fail "second update exit $rc2, expected 2"
  else
    pass "$(basename "$PACKAGE"), written: $(written_in "$WORK/first.json")"
  fi
}

case_plugdev_user() {
  begin "user tester (plugdev) works through the rule"
  as_tester menu show
  rc=$?
  if [ $rc -eq 0 ]; then pass "menu show"; else fail "menu show: exit $rc"; fi
}

case_without_rule() {
  begin "without the rule: exit 4 and the access hint"
  mv /etc/udev/rules.d/60-velmora-updater.rules /tmp/
  udevadm control --reload
  reattach
  got=$(owner_mode "$DEV")
  as_tester scan
  rc=$?
  mv /tmp/60-velmora-updater.rules /etc/udev/rules.d/
  udevadm control --reload
  reattach
  back=$(owner_mode "$DEV")
  if [ "$got" != "root:root 600" ]; then
    fail "without the rule the node is $got"
  elif [ $rc -ne 4 ] || ! logged "lack of rights"; then
    fail "exit $rc"
  elif [ "$back" != "root:plugdev 660" ]; then
    fail "with the rule again the node is $back"
  else
    pass
  fi
}

case_removed_mid_info() {
  begin "device removed in the middle of info: connection error, unread range, exit 1"
  control mark=1:0x8000
  cli_json info >"$WORK/out.json" &
  pid=$!
  if ! wait_for_mark; then
    wait $pid
    fail "the mark was never reached"
    return
  fi
  detach
  wait $pid
  rc=$?
  control
  attach
  if [ $rc -eq 1 ] && grep -q '"incomplete":\[{"dump":"TempImageData.bin"' "$WORK/out.json" &&
    logged "Ошибка соединения!!"; then
    pass "$(grep -o '"incomplete":\[[^]]*\]' "$WORK/out.json" | sed 's/^"incomplete"://')"
  else
    fail "exit $rc"
  fi
}

# The sg node is opened exclusively: a second program started while the first
# reads the device is told it is in use (exit 5) and sends it nothing, and
# gets it once the first has ended.
case_device_in_use() {
  begin "a second program while the first reads: in use, exit 5; free afterwards"
  mkdir -p "$WORK/second"
  control mark=1:0x8000
  cli_json info >"$WORK/first.json" &
  pid=$!
  if ! wait_for_mark; then
    wait $pid
    fail "the mark was never reached"
    return
  fi
  velmora-cli --work-dir "$WORK/second" --json info >"$WORK/second.json" 2>>"$CASE_LOG"
  busy=$?
  wait $pid
  first=$?
  control
  velmora-cli --work-dir "$WORK/second" --json info >"$WORK/after.json" 2>>"$CASE_LOG"
  after=$?
  if [ $busy -eq 5 ] && grep -q '^{"busy_drives":\[[0-9]*\]}$' "$WORK/second.json" &&
    logged "занято другой программой" && [ $first -eq 0 ] && [ $after -eq 0 ]; then
    pass "$(cat "$WORK/second.json")"
  else
    fail "second run exit $busy ($(cat "$WORK/second.json")), first $first, afterwards $after"
  fi
}

# With "info": the dump's 3 tries of 8 blocks, 24 commands, each given up
# after the 1 s that the block layer rounds up to a whole second, plus the
# abort or the USB reset that recovers the device: about 2.5 s each. With
# "menu": one read of the menu block.
case_never_answered() {
  begin "a command never answered: bounded failure, then the re-attached device works"
  if [ "$1" = info ]; then
    control hang=1:0x0
    job=info
    bound=90
  else
    control $(on_menu_block hang)
    job="menu show"
    bound=15
  fi
  start=$(now)
  cli_json --command-timeout 1 $job >"$WORK/out.json"
  rc=$?
  took=$(elapsed "$start")
  control
  hung=$(stat_of hung)
  reattach
  cli menu show
  rc_after=$?
  if [ $rc -ne 1 ] || ! logged "Ошибка соединения!!"; then
    fail "$job: exit $rc after $took s"
  elif awk -v t="$took" -v b="$bound" 'BEGIN { exit !(t > b) }'; then
    fail "$job took $took s"
  elif [ $rc_after -ne 0 ]; then
    fail "after re-attaching: menu show exit $rc_after"
  else
    pass "$job failed after $took s with $hung commands unanswered"
  fi
}

case_check_condition() {
  begin "CHECK CONDITION with sense data is a failure"
  control $(on_menu_block fail-read)
  cli menu show
  rc=$?
  control
  failed=$(stat_of failed)
  if [ $rc -eq 1 ] && [ "$failed" -ge 1 ] && logged "Ошибка соединения!!"; then
    pass "menu show: exit 1, $failed reads refused"
  else
    fail "menu show: exit $rc, $failed reads refused"
  fi
}

finish_stage() {
  say "$STAGE: $PASSED passed, $FAILED failed"
  PASSED=0
  FAILED=0
}

# --- Stage A: the SCSI layer (LIO loopback + target_core_user) ------------
LOOP=$T/loopback/naa.5001405000000000/tpgt_1
UIO=
TCMU_PID=
tcmu_lun_link() { ln -s $T/core/user_1/velmora $LOOP/lun/lun_0/velmora; }
tcmu_start() {
  rm -f $CONTROL/ready
  velmora-tcmu-target "$UIO" $CONTROL "$SPEC" &
  TCMU_PID=$!
  n=0
  while [ ! -f $CONTROL/ready ] && [ $n -lt 1000 ]; do usleep 10000; n=$((n + 1)); done
}
tcmu_stop() {
  kill "$TCMU_PID"
  wait "$TCMU_PID"
}
# Another device in place of the one there: it is unplugged, the backstore's
# program starts over with the SPEC of folder $1, and the new device is
# plugged in.
change_device() {
  detach
  tcmu_stop
  use_spec "$1"
  tcmu_start
  attach
}

# The device's check of what an update calls written reads where the package
# goes from the package's name, as the update does. Under a name it cannot
# read it must say it cannot judge, not name components held.
case_unjudged_name() {
  begin "a package name the device cannot read: it cannot judge what it holds"
  cp "$PACKAGE" /tmp/package.bin
  control package=/tmp/package.bin
  control
  why=$(stat_of unjudged)
  held=$(stat_of holds)
  rm /tmp/package.bin
  if [ -n "$why" ] && [ -z "$held" ]; then pass "$why"; else fail "holds: $held"; fi
}

stage_scsi() {
  STAGE=scsi
  CONTROL=/run/scsi
  mkdir -p $CONTROL
  modprobe sg && modprobe sd_mod && modprobe tcm_loop && modprobe target_core_user || return 1
  U=$T/core/user_1/velmora
  mkdir -p $U
  printf "dev_size=%d" $((64 * 512)) >$U/control
  # When the host aborts a command, the handler hears of it and lets it go
  # at once; the backstore's own time-out stays as a safety net.
  echo 1 >$U/attrib/tmr_notification
  echo 5 >$U/attrib/cmd_time_out
  echo 1 >$U/enable
  # Another vendor's disk beside it: LIO's RAM disk.
  mkdir -p $T/core/rd_mcp_1/other
  printf "rd_pages=16" >$T/core/rd_mcp_1/other/control
  echo 1 >$T/core/rd_mcp_1/other/enable
  UIO=
  for d in /sys/class/uio/uio*; do
    case "$(cat "$d/name")" in */velmora/*) UIO=${d##*/uio} ;; esac
  done
  tcmu_start
  # The handler runs before the LUN is linked, and the nexus is made before
  # the link.
  mkdir -p $LOOP/lun/lun_0 $LOOP/lun/lun_1
  echo naa.5001405000000001 >$LOOP/nexus
  ln -s $T/core/rd_mcp_1/other $LOOP/lun/lun_1/other
  tcmu_lun_link
  wait_for_device || return 1
  OTHER=$(sg_of_vendor LIO-ORG)

  case_rule_applied
  case_other_vendor
  case_scan
  case_info
  measure
  case_update
  case_plugdev_user
  case_without_rule
  case_removed_mid_info
  case_device_in_use
  case_never_answered menu
  case_check_condition
  case_unjudged_name
  for dir in $SPEC_DIRS; do
    [ "$dir" = "$FIRST_SPEC_DIR" ] && continue
    if ! change_device "$dir"; then
      CASE_PREFIX="SPEC $SPEC: "
      begin "set-up"
      fail "the device did not appear"
      continue
    fi
    CASE_PREFIX="SPEC $SPEC: "
    case_scan
    case_info
    case_update once
  done
  CASE_PREFIX=
  use_spec "$FIRST_SPEC_DIR"
  finish_stage
  # The device leaves; the other vendor's disk stays for stage B.
  detach
  tcmu_stop
}

# --- Stage B: usb-storage (dummy_hcd + FunctionFS gadget) -----------------
UDC=

case_cdb_whole() {
  begin "12-byte command blocks arrive whole"
  if [ "$INFO_CDB" = "12..12" ]; then pass; else fail "read/write blocks arrived as $INFO_CDB bytes"; fi
}

case_short_residue() {
  begin "CSW residue claims a short transfer although all data came: a failure"
  control $(on_menu_block short-residue)
  cli menu show
  rc=$?
  control
  if [ $rc -eq 1 ] && logged "Ошибка соединения!!"; then
    pass "menu show: exit 1"
  else
    fail "menu show: exit $rc"
  fi
}

# The update cases follow one another on one device: each run checks that
# what the run before it called written reads back as Same.
case_disconnect_mid_write() {
  begin "USB disconnect in the middle of a write: true report, nothing claimed unread"
  control fresh package="$PACKAGE" hang-write=1:0x2000
  cli_json update "$PACKAGE" >"$WORK/out.json" &
  pid=$!
  if ! wait_for_mark; then
    wait $pid
    fail "the write was never reached"
    return
  fi
  detach
  wait $pid
  rc=$?
  control
  attach
  untrue=$(untrue_report "$WORK/out.json")
  if [ $rc -ne 1 ] || grep -q '"voice":"Обновлено"' "$WORK/out.json"; then
    fail "exit $rc, the interrupted voice pack: $(json_text voice "$WORK/out.json")"
  elif [ -n "$untrue" ]; then
    fail "$untrue"
  else
    pass "voice pack: $(json_text voice "$WORK/out.json"), written: $(written_in "$WORK/out.json")"
  fi
}

case_stalled_bulk_in() {
  begin "stalled bulk-in on a read-back: true report, nothing claimed unread"
  control package="$PACKAGE" stall-read=1:0x40000
  cli_json update "$PACKAGE" >"$WORK/out.json"
  rc=$?
  control
  untrue=$(untrue_report "$WORK/out.json")
  if [ $rc -ne 1 ] || [ "$(json_text voice "$WORK/out.json")" != "Oшибка проверить" ]; then
    fail "exit $rc, voice pack: $(json_text voice "$WORK/out.json")"
  elif [ -n "$untrue" ]; then
    fail "$untrue"
  else
    pass "voice pack: Oшибка проверить, written: $(written_in "$WORK/out.json")"
  fi
}

case_update_after_faults() {
  begin "update to the package after the faults, then again: exit 2"
  control package="$PACKAGE"
  cli_json update "$PACKAGE" >"$WORK/out.json"
  rc=$?
  control
  why=$(stat_of unjudged)
  held=$(stat_of holds)
  missing=
  for c in $(components_of_model); do
    case " $held " in *" $c "*) ;; *) missing="$missing $c" ;; esac
  done
  cli_json update "$PACKAGE" >"$WORK/again.json"
  rc2=$?
  if [ -n "$why" ]; then
    fail "what the device holds cannot be judged: $why"
  elif [ $rc -ne 0 ] || [ -n "$missing" ]; then
    fail "exit $rc; not on the device:$missing"
  elif [ $rc2 -ne 2 ]; then
    fail "again: exit $rc2, expected 2"
  else
    pass "written: $(written_in "$WORK/out.json")"
  fi
}

stage_usb() {
  STAGE=usb
  CONTROL=/run/usb
  mkdir -p $CONTROL
  # usb-storage waits a second before it scans a new device by default.
  modprobe sg && modprobe sd_mod && modprobe usb-storage delay_use=0 && modprobe dummy_hcd &&
    modprobe libcomposite && modprobe usb_f_fs || return 1
  UDC=$(ls /sys/class/udc | head -n 1)
  mkdir -p $G/strings/0x409 $G/configs/c.1/strings/0x409 $G/functions/ffs.velmora
  echo 0x1d6b >$G/idVendor
  echo 0x0104 >$G/idProduct
  echo 0x0200 >$G/bcdUSB
  echo Velmora >$G/strings/0x409/manufacturer
  echo "Velmora test device" >$G/strings/0x409/product
  echo 0001 >$G/strings/0x409/serialnumber
  echo "mass storage" >$G/configs/c.1/strings/0x409/configuration
  ln -s $G/functions/ffs.velmora $G/configs/c.1/
  mkdir -p /dev/ffs-velmora
  mount -t functionfs velmora /dev/ffs-velmora
  velmora-usb-function /dev/ffs-velmora $CONTROL "$SPEC" &
  n=0
  while [ ! -f $CONTROL/ready ] && [ $n -lt 1000 ]; do usleep 10000; n=$((n + 1)); done
  attach || return 1

  case_rule_applied
  case_scan
  case_info
  measure
  case_cdb_whole
  case_plugdev_user
  case_without_rule
  case_removed_mid_info
  case_never_answered info
  case_check_condition
  case_short_residue
  case_disconnect_mid_write
  case_stalled_bulk_in
  case_update_after_faults
  finish_stage
}

exec 2>/dev/console
modprobe -q crc-t10dif 2>/dev/null
/lib/systemd/systemd-udevd --daemon --resolve-names=early >/dev/null 2>&1
udevadm trigger --action=add >/dev/null 2>&1
udevadm settle --timeout=10

say "guest up after $(now) s: $(uname -r), SPECs $(cat /velmora/specs/*/spec | tr '\n' ' ')"
for stage in scsi usb; do
  if ! stage_$stage; then
    STAGE=$stage
    CASE="set-up"
    fail "the device did not appear"
    finish_stage
  fi
done
say "guest done after $(now) s"
dmesg >/dev/console
poweroff -f
