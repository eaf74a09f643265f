// Where a running Quenlow answers on the session bus, shared by the program and
// quenlowctl. These names stay as they are: scripts written against them keep working.
#pragma once

inline constexpr char RemoteServiceName[] = "org.quenlow.Quenlow";
inline constexpr char RemoteObjectPath[] = "/org/quenlow/Quenlow";
inline constexpr char RemoteInterfaceName[] = "org.quenlow.Quenlow1";
// The program's own errors are named this followed by a word (NoSuchPort, BadPeriod...).
inline constexpr char RemoteErrorPrefix[] = "org.quenlow.Quenlow1.Error.";
