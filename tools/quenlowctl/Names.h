// Where a running Quenlow answers on the session bus.
#pragma once

inline constexpr char QuenlowService[] = "org.quenlow.Quenlow";
inline constexpr char QuenlowPath[] = "/org/quenlow/Quenlow";
inline constexpr char QuenlowInterface[] = "org.quenlow.Quenlow1";
