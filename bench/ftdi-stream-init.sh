#!/bin/busybox sh
# The first process of the FTDI stream benchmark's machine (ftdi-stream.py):
# the kernel suite's FTDI machine with its FT232H gadget alone, and one stream
# by the FTDI guest at the step and for the seconds /bench-stream gives
# ("STEP_NS SECONDS"), then the gadget's report of that stretch on the console.
. /guest-common.sh
. /ftdi-gadget.sh

mark init up
ftdi_modules_up || finish
start_gadget ft232h 0x6014 0x0900 "Single RS232-HS" || finish
# libftdi finds the chip once the kernel has enumerated it, as ttyUSB0 shows.
wait_for '[ -c /dev/ttyUSB0 ]' 300 || { mark tty missing; finish; }
read -r step seconds </bench-stream
mark case stream
/ftdi-guest stream "$step" /rows.bin "$seconds" </dev/null
mark guest exit $?
flush
finish
