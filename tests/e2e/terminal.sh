# Shared by the tests that run kalvon on a terminal, sourced after lib.sh: a tmux server of
# the test's own and a look at its one window, named kalvon.
need tmux
socket=$SCRATCH/tmux.socket

terminal() {
    tmux -S "$socket" -f /dev/null "$@"
}

screen() {
    terminal capture-pane -p -t kalvon
}

# wait_for TEXT: polls the screen for up to a minute until it shows TEXT.
wait_for() {
    local i
    for ((i = 0; i < 1200; i++)); do
        [[ $(screen) == *"$1"* ]] && return 0
        sleep 0.05
    done
    fail "the screen never showed '$1':"$'\n'"$(screen)"
    return 1
}
