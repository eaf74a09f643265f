#!/bin/busybox sh
# The FTDI test machine's first process: the kernel's dummy USB controller
# with an FT232H impersonated through FunctionFS (/ft232h-gadget), found by
# ftdi_sio as ttyUSB0, and the FTDI guest (/ftdi-guest) driving it with
# libftdi. The gadget reports each stretch of bit-bang mode ("@Q gadget ...")
# and dumps it as a VCD; at the end the dumps go to the host through ttyS1.
. /guest-common.sh
. /ftdi-gadget.sh

mark init up
ftdi_modules_up || finish
guest=/ftdi-guest

tty_back() {
  if wait_for '[ -c /dev/ttyUSB0 ]' 150; then mark tty back "$1"; else mark tty missing "$1"; fi
}

# play NAME PERIOD_NS SECONDS [STARVE_AFTER_S]
play() {
  mark case "$1"
  rm -f $out/streaming
  $guest play "$2" /rows.bin "$3" $4 </dev/null
  mark guest exit "$1" $?
  flush
  tty_back "$1"
}

start_gadget ft232h 0x6014 0x0900 "Single RS232-HS" || finish
if wait_for '[ -c /dev/ttyUSB0 ]' 300; then mark tty ttyUSB0; else mark tty missing start; fi
dmesg | grep -o 'Detected FT[0-9A-Z]*' | head -n 1 | while read -r line; do mark kernel "$line"; done

mark case serial
stty -F /dev/ttyUSB0 115200 raw -echo
printf 'QUENLOW-SERIAL\n' >/dev/ttyUSB0
mark serial written
# ftdi_sio sends at once; the gadget logs it as it arrives.
usleep 300000

mark case list
$guest list

# The plays, as the host tabled them: NAME PERIOD_NS SECONDS [STARVE_AFTER_S].
while read -r name period seconds starve; do
  play "$name" "$period" "$seconds" $starve
done </ftdi-cases

mark case byte
$guest byte a5
mark guest exit byte $?
flush
tty_back byte

# The adapter pulled out mid-stream: the run must end with one report. Should
# the guest never notice, it is killed after 20 s, which the checks see.
mark case unbind
rm -f $out/streaming
$guest play 100000 /rows.bin 30 &
player=$!
wait_for '[ -e $out/streaming ]' 150 || mark streaming-timeout
usleep 300000
mark unbinding
echo "" >$gadget/UDC
( sleep 20; kill -9 $player 2>/dev/null && mark guest killed unbind ) &
watchdog=$!
wait $player
mark guest exit unbind $?
kill $watchdog 2>/dev/null
echo "$udc" >$gadget/UDC
flush
tty_back unbind
stop_gadget

# An FT232R, a full-speed chip whose bit-bang clock is not crystal-timed:
# dummy_hcd again at full speed, the gadget as that chip.
mark case ft232r
rmmod dummy_hcd && insmod $modules/dummy_hcd.ko is_high_speed=0 || mark dummy-reload-failed
start_gadget ft232r 0x6001 0x0600 "FT232R USB UART" || finish
if wait_for '[ -c /dev/ttyUSB0 ]' 300; then mark tty ttyUSB0 ft232r; else mark tty missing ft232r; fi
dmesg | grep -o 'Detected FT[0-9A-Z]*' | tail -n 1 | while read -r line; do mark kernel "$line"; done
$guest refuse
mark guest exit ft232r $?
flush
stop_gadget

# The dumps, to the host through the second UART.
stty -F /dev/ttyS1 raw -echo
for vcd in /tmp/ftdi-*/*.vcd; do
  [ -e "$vcd" ] || continue
  echo "=== $vcd"
  gzip -c "$vcd" | base64
  echo "=== end"
done >/dev/ttyS1
finish
