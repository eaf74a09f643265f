# Sourced by the first process of a machine that impersonates an FTDI chip
# (after guest-common.sh): the kernel's dummy USB controller and FunctionFS,
# and the helpers that start /ft232h-gadget on them, stop it and flush its
# current stretch of bit-bang mode. The gadget's reports ("@Q gadget ...")
# reach the host on the console.
modules=/lib/modules
gadget=/sys/kernel/config/usb_gadget/ftdi
serial=QL000001

# The modules in order, then configfs mounted; false once one fails to load.
ftdi_modules_up() {
  for module in usb-common usbcore udc-core dummy_hcd configfs libcomposite usb_f_fs usbserial ftdi_sio; do
    insmod $modules/$module.ko || { mark insmod-failed $module; return 1; }
  done
  mount -t configfs none /sys/kernel/config
  mkdir -p /dev/ffs
}

# Waits up to $2 tenths of a second for the shell condition $1.
wait_for() {
  tries=$2
  until eval "$1"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    usleep 100000
  done
}

# start_gadget CHIP IDPRODUCT BCDDEVICE PRODUCT: the configfs gadget, the
# program serving its FunctionFS mount, then the UDC bound.
start_gadget() {
  mkdir -p $gadget/strings/0x409 $gadget/configs/c.1 $gadget/functions/ffs.ftdi
  echo 0x0403 >$gadget/idVendor
  echo "$2" >$gadget/idProduct
  echo "$3" >$gadget/bcdDevice
  echo 0x0200 >$gadget/bcdUSB
  echo FTDI >$gadget/strings/0x409/manufacturer
  echo "$4" >$gadget/strings/0x409/product
  echo $serial >$gadget/strings/0x409/serialnumber
  [ -e $gadget/configs/c.1/ffs.ftdi ] || ln -s $gadget/functions/ffs.ftdi $gadget/configs/c.1/
  mount -t functionfs ftdi /dev/ffs || { mark ffs-mount-failed; return 1; }
  out=/tmp/ftdi-$1
  mkdir -p $out
  /ft232h-gadget --chip "$1" --serial $serial --out $out /dev/ffs &
  gadget_pid=$!
  wait_for '[ -e $out/ready ]' 100 || { mark gadget-not-ready; return 1; }
  udc=$(ls /sys/class/udc | head -n 1)
  echo "$udc" >$gadget/UDC || { mark udc-bind-failed "$udc"; return 1; }
  mark gadget bound "$1" "$udc"
}

stop_gadget() {
  echo "" >$gadget/UDC 2>/dev/null
  kill "$gadget_pid"
  wait "$gadget_pid"
  umount /dev/ffs
}

# Ends the gadget's current stretch of bit-bang mode, so its report and dump
# come now and belong to the case just run.
flush() {
  rm -f $out/flushed
  kill -USR2 "$gadget_pid"
  wait_for '[ -e $out/flushed ]' 150 || mark flush-timeout
}
