# Sourced by the benchmark scripts: one line saying where the figures were
# taken, to quote beside them (they depend on the processor, on how dear a
# page fault is there, and on what else runs).
hostLine() {
  local model thp defrag
  model=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null)
  thp=$(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)
  defrag=$(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/defrag 2>/dev/null || echo unknown)
  printf 'host: %s, %s processors, transparent huge pages "%s" (defrag "%s"), load average %s\n' \
    "${model:-unknown processor}" "$(nproc)" "${thp:-unknown}" "${defrag:-unknown}" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# memoryOf DIR INPUT PROGRAM [ARGUMENT...]: the median peak resident set
# (KiB) and the median count of minor page faults of MEMORY_RUNS (default
# 5) runs of PROGRAM in DIR, standard input from INPUT, as "KiB FAULTS".
# Both move from run to run where huge pages are asked for only while they
# prove cheap.
memoryOf() {
  local dir=$1 input=$2 runs=${MEMORY_RUNS:-5} k middle
  shift 2
  for ((k = 0; k < runs; k++)); do
    (cd "$dir" && /usr/bin/time -f '%M %R' -o "$dir/memory.txt" "$@" < "$input" > /dev/null 2>&1)
    tail -n 1 "$dir/memory.txt"
  done > "$dir/memory.runs"
  middle=$(((runs + 1) / 2))
  printf '%s %s\n' "$(cut -d' ' -f1 "$dir/memory.runs" | sort -n | sed -n "${middle}p")" \
    "$(cut -d' ' -f2 "$dir/memory.runs" | sort -n | sed -n "${middle}p")"
}
