# Completion of quivan's options and of the pictures it opens; only one is opened at a time.
_quivan()
{
    local cur prev words cword
    _init_completion || return
    [[ $cword -eq 1 ]] || return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        return
    fi
    _filedir '@(bmp|fit|fits|fts|fz|tif|tiff|png|jpg|jpeg)'
} && complete -F _quivan quivan
