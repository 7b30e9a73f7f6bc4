# Completion of quivan-cli's options and their values; anything else completes as a file name.
_quivan_cli()
{
    local cur prev words cword
    _init_completion || return
    case $prev in
        --target) COMPREPLY=($(compgen -W 'dark bright stars' -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W 'bmp tif png fits fits.fz' -- "$cur")); return ;;
        --out) _filedir -d; return ;;
        --catalog) _filedir '@(csv|reg)'; return ;;
        --mask) _filedir; return ;;
        --sensitivity|--radius|--factor|--strength|--detect|--jobs|--rect|--click|--fits-rect|--fits-click) return ;;
    esac
    if [[ $cur == -* ]]; then
        local options='--sensitivity --radius --factor --target --strength --detect --rect --click
                       --fits-rect --fits-click --auto --stats --catalog --mask'
        if [[ $cword -eq 1 ]]; then
            options='--help --version'
        elif [[ ${words[1]} == batch ]]; then
            options+=' --out --format --jobs'
        fi
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _filedir
} && complete -F _quivan_cli quivan-cli
