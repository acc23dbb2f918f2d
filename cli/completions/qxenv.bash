# bash completion for qxenv.
_qxenv() {
  local cur prev words cword
  _init_completion || return
  local commands="seal open check inspect migrate survey"
  local key="--key-file --key-fd --key-env --default-key --empty-key --unkeyed"
  local ring="--key-ring --key-ring-fd"
  local form="--format -a --armor"
  local out="-o --output --out-dir -j --jobs -f --force -q --quiet --skip-existing --fail-fast --files-from -0 --null
    -r --recursive"
  local records="--records --field --data-format --keep-going"
  local command=
  local i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      seal | open | check | inspect | migrate | survey) command=${words[i]}; break ;;
    esac
  done
  case $prev in
    --format) COMPREPLY=($(compgen -W "raw hex base64" -- "$cur")); return ;;
    --data-format) COMPREPLY=($(compgen -W "hex base64 text" -- "$cur")); return ;;
    --field) return ;;
    --key-env) COMPREPLY=($(compgen -e -- "$cur")); return ;;
    --out-dir) _filedir -d; return ;;
    --key-fd | --key-ring-fd | -j | --jobs | --passphrase-fd | --work-factor | -r | --recipient) return ;;
    --key-file | --key-ring | -o | --output | --files-from | -R | --recipients-file | --html) _filedir; return ;;
  esac
  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands -h --help -V --version" -- "$cur"))
    return
  fi
  if [[ $cur == -* ]]; then
    local options="-h --help"
    case $command in
      seal) options+=" $key --crc --compress $form $out $records" ;;
      open) options+=" $key $ring $form $out $records" ;;
      check) options+=" $key $ring $form -q --quiet" ;;
      inspect) options+=" $form --json -q --quiet" ;;
      migrate)
        options+=" $key $ring --format -r --recipient -R --recipients-file -p --passphrase --passphrase-fd --work-factor"
        options+=" -a --armor ${out/-r --recursive/--recursive} --records --field --keep-going"
        ;;
      survey)
        options+=" $key $ring $form -r --recursive --files-from -0 --null --records --field --json --html -f --force"
        options+=" -q --quiet"
        ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  _filedir
}
complete -F _qxenv qxenv
