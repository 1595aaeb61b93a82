#!/usr/bin/env bash
# The README's Slurm recipe, run for real on a one-node cluster made for the occasion: munge
# with its own key, slurmctld and slurmd (Debian's), their configuration, spool and state in the
# work directory, all on 127.0.0.1 and stopped at the end. Over the conversion library of
# make_corpus.sh it times, from submission to the end of the job (sbatch --wait), one task
# converting everything on CPUS processors against a job array of N tasks of CPUS / N
# processors, each `-threads 0 -shard $SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT`, in
# alternating rounds; the figures are the medians.
#
#   bench/slurm.sh [DIR]    (SLURM_CPUS, default 12; SLURM_SHARES, default 3; SLURM_ROUNDS, default 5)
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
need hyperfine jq munged slurmctld slurmd sbatch scontrol ffmpeg
[ "$(id -u)" -eq 0 ] || { echo "bench/slurm.sh must run as root: slurmd starts the tasks" >&2; exit 1; }
use_work_dir "$@"
cd "$work" || exit 1
cpus=${SLURM_CPUS:-12}
shares=${SLURM_SHARES:-3}
rounds=${SLURM_ROUNDS:-5}
[ $((cpus % shares)) -eq 0 ] || { echo "SLURM_CPUS ($cpus) must be a multiple of SLURM_SHARES ($shares)" >&2; exit 1; }

rm -rf corpus && "$bench/make_corpus.sh" corpus

cluster=$work/cluster
rm -rf "$cluster" && mkdir -p "$cluster"/{munge,state,spool} && chmod 700 "$cluster/munge"
pids=()
stop_cluster() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
}
trap 'stop_cluster; '"$(trap -p EXIT | sed "s/^trap -- '\(.*\)' EXIT$/\1/")" EXIT

# started NAME LOG: waits until the daemon just started in the background answers, or says why not.
started() {
    local pid=$! deadline=$((SECONDS + 30))
    pids+=("$pid")
    until "${@:3}" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            echo "$1 did not start; the end of its log:" >&2
            tail -n 20 "$2" >&2
            exit 1
        fi
        sleep 0.2
    done
}

# A port that nothing on 127.0.0.1 listens on (a start that finds it taken after all fails).
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

dd if=/dev/urandom of="$cluster/munge/key" bs=1024 count=1 status=none && chmod 600 "$cluster/munge/key"
munge=(--socket="$cluster/munge/socket" --key-file="$cluster/munge/key" --pid-file="$cluster/munge/pid"
    --log-file="$cluster/munge/log" --seed-file="$cluster/munge/seed")
munged --foreground --force "${munge[@]}" 2>>"$cluster/munge/log" &
started munged "$cluster/munge/log" munge --socket="$cluster/munge/socket" --no-input

host=$(hostname -s)
export SLURM_CONF=$cluster/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=bench
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster/munge/socket
SlurmUser=$(id -un)
SlurmdUser=root
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$cluster/jobcomp.txt
$(slurmd -C | head -n 1 | sed 's/^NodeName=[^ ]*/NodeName='"$host"' NodeAddr=127.0.0.1/') State=UNKNOWN
PartitionName=bench Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -c -f "$SLURM_CONF" 2>>"$cluster/slurmctld.log" &
started slurmctld "$cluster/slurmctld.log" scontrol ping
slurmd -D -f "$SLURM_CONF" 2>>"$cluster/slurmd.log" &
started slurmd "$cluster/slurmd.log" sh -c "sinfo -h -N -o %t | grep -qx idle"

# What -threads 0 sees inside a task of the array.
sbatch --quiet --wait --array=1-"$shares" --cpus-per-task=$((cpus / shares)) --output="$work/affinity-%a.txt" \
    --wrap 'echo "task $SLURM_ARRAY_TASK_ID: $(nproc) processors, $(taskset -pc $$ | sed "s/.*: //")"'
cat "$work"/affinity-*.txt

# submit.sh NAME TASKS: submits the recipe as an array of TASKS tasks sharing the processors
# and waits for the last task's end, polling for the line each task writes last (sbatch --wait
# asks the controller only every few seconds). Appends "NAME SUBMITTED FIRST_START LAST_END" to
# tasks.txt.
cat >submit.sh <<EOF
#!/usr/bin/env bash
set -eu
rm -rf done && mkdir -p done logs
submitted=\$(date +%s.%N)
job=\$(sbatch --parsable --array=1-\$2 --cpus-per-task=\$(($cpus / \$2)) --output=logs/%A_%a.out --wrap '
    start=\$(date +%s.%N)
    $(q "$kalvon") -input corpus -output out -keep-tree -update -threads 0 \\
        -shard \$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT -report out/.report-\$SLURM_ARRAY_TASK_ID.jsonl >/dev/null
    status=\$?
    echo "\$status \$start \$(date +%s.%N)" >done/.\$SLURM_ARRAY_TASK_ID && mv done/.\$SLURM_ARRAY_TASK_ID done/\$SLURM_ARRAY_TASK_ID
    exit \$status')
until [ "\$(ls done | wc -l)" -ge "\$2" ]; do
    sleep 0.02
done
cat done/* | awk -v name="\$1" -v submitted="\$submitted" '\$1 != 0 { failed = 1 }
    NR == 1 || \$2 < first { first = \$2 } \$3 > last { last = \$3 }
    END { printf "%s %s %s %s\\n", name, submitted, first, last; exit failed }' >>tasks.txt ||
    { grep -v '^0 ' done/* >&2; cat logs/"\$job"_* >&2; echo "\$job" >failed-job; exit 1; }
EOF
chmod +x submit.sh

# A first run of each, to see that every file converts and that the reports name each file once.
for tasks in 1 "$shares"; do
    rm -rf out && mkdir out
    ./submit.sh check "$tasks" || { echo "the job of $tasks tasks failed" >&2; exit 1; }
    reported=$(jq -r 'select(.status == "converted") | .input' out/.report-*.jsonl | sort | uniq -u | wc -l)
    [ "$reported" = 40 ] || { echo "the job of $tasks tasks converted $reported of 40 files once" >&2; exit 1; }
done

rm -f slurm.csv tasks.txt
interleave "$rounds" slurm.csv --prepare "rm -rf out && mkdir out" \
    -n one "./submit.sh one 1" \
    -n shares "./submit.sh shares $shares"
one_ms=$(interleaved_median_ms slurm.csv one)
shares_ms=$(interleaved_median_ms slurm.csv shares)
# task_ms NAME FROM TO: the median over the timed rounds (the warm-up left out, as in
# slurm.csv) of the time between two columns of tasks.txt.
task_ms() {
    awk -v name="$1" -v from="$2" -v to="$3" '$1 == name && seen[$1]++ { print ($to - $from) * 1000 }' tasks.txt |
        median %.1f
}
printf '%s\n' "one task on $cpus processors: $one_ms ms from submission to its end" \
    "  ($(task_ms one 3 4) ms running, $(task_ms one 2 3) ms before it started)" \
    "an array of $shares tasks of $((cpus / shares)) processors: $shares_ms ms" \
    "  ($(task_ms shares 3 4) ms from the first start to the last end, $(task_ms shares 2 3) ms before the first start)" \
    "ratio $(paired_median_ratio slurm.csv shares one) (medians of $rounds alternating rounds)"

# Collecting what failed, as the README says, where a file cannot be converted: the tasks that
# failed from the controller (this cluster keeps no accounting for sacct), the files from the
# reports.
printf 'not audio' >"corpus/Various Artists/broken.flac"
rm -rf out && mkdir out
! ./submit.sh broken "$shares" 2>/dev/null || { echo "the job with a broken file did not fail" >&2; exit 1; }
echo "failed tasks:"
scontrol -o show job "$(cat failed-job)" | grep JobState=FAILED | grep -o 'ArrayTaskId=[0-9]*\|ExitCode=[0-9:]*' | paste - -
echo "failed files:"
jq -r 'select(.status == "failed") | [.input, .error] | @tsv' out/.report-*.jsonl
